// BM_StrongEncrypt, BM_Prepare
