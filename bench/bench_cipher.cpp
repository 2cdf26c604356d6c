// BM_EncodeScript, BM_NativeBlowfish
