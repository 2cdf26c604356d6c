/*
 * Quillmoor page decoding script.
 *
 * A protected page loads this script first, then sets its ciphertext into OO00O0O and the reader's password into
 * O00OOOO and calls OOO0000, which leaves the decrypted (still escaped) text in OO0000O. Password-box pages call
 * makeform instead. The cipher is Blowfish in ECB mode with the block byte order of the program's encoding
 * script, so the two must change together.
 *
 * The same text is also written inside a page's script element: it must never contain a closing script tag or
 * an HTML comment opener, and it stays plain ASCII.
 */
var OOO0000, makeform;

(function () {
    'use strict';

    // Pages remember the password for the browser window as "afpo" + password in window.name.
    var MARK = 'afpo';
    // The program accepts no shorter password, so a shorter remembered value is left over from a cancelled prompt.
    var MIN_PASSWORD = 6;
    var MAX_KEY = 56;
    var FORM_ID = 'quillmoor-form';
    var FIELD_ID = 'quillmoor-password';

    // Generated: the first 8,336 hexadecimal digits of the fraction of pi, i.e. the Blowfish initial
    // P-array (18 words) followed by the S-boxes S0 to S3 (256 words each).
    // BEGIN PI DIGITS
    var PI_DIGITS = [
        '243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c89',
        '452821e638d01377be5466cf34e90c6cc0ac29b7c97c50dd3f84d5b5b5470917',
        '9216d5d98979fb1bd1310ba698dfb5ac2ffd72dbd01adfb7b8e1afed6a267e96',
        'ba7c9045f12c7f9924a19947b3916cf70801f2e2858efc16636920d871574e69',
        'a458fea3f4933d7e0d95748f728eb658718bcd5882154aee7b54a41dc25a59b5',
        '9c30d5392af26013c5d1b023286085f0ca417918b8db38ef8e79dcb0603a180e',
        '6c9e0e8bb01e8a3ed71577c1bd314b2778af2fda55605c60e65525f3aa55ab94',
        '5748986263e8144055ca396a2aab10b6b4cc5c341141e8cea15486af7c72e993',
        'b3ee1411636fbc2a2ba9c55d741831f6ce5c3e169b87931eafd6ba336c24cf5c',
        '7a325381289586773b8f48986b4bb9afc4bfe81b6628219361d809ccfb21a991',
        '487cac605dec8032ef845d5de98575b1dc262302eb651b8823893e81d396acc5',
        '0f6d6ff383f442392e0b4482a484200469c8f04a9e1f9b5e21c66842f6e96c9a',
        '670c9c61abd388f06a51a0d2d8542f68960fa728ab5133a36eef0b6c137a3be4',
        'ba3bf0507efb2a98a1f1651d39af017666ca593e82430e888cee8619456f9fb4',
        '7d84a5c33b8b5ebee06f75d885c12073401a449f56c16aa64ed3aa62363f7706',
        '1bfedf72429b023d37d0d724d00a1248db0fead349f1c09b075372c980991b7b',
        '25d479d8f6e8def7e3fe501ab6794c3b976ce0bd04c006bac1a94fb6409f60c4',
        '5e5c9ec2196a246368fb6faf3e6c53b51339b2eb3b52ec6f6dfc511f9b30952c',
        'cc814544af5ebd09bee3d004de334afd660f2807192e4bb3c0cba85745c8740f',
        'd20b5f39b9d3fbdb5579c0bd1a60320ad6a100c6402c7279679f25fefb1fa3cc',
        '8ea5e9f8db3222f83c7516dffd616b152f501ec8ad0552ab323db5fafd238760',
        '53317b483e00df829e5c57bbca6f8ca01a87562edf1769dbd542a8f6287effc3',
        'ac6732c68c4f5573695b27b0bbca58c8e1ffa35db8f011a010fa3d98fd2183b8',
        '4afcb56c2dd1d35b9a53e479b6f84565d28e49bc4bfb9790e1ddf2daa4cb7e33',
        '62fb1341cee4c6e8ef20cada36774c01d07e9efe2bf11fb495dbda4dae909198',
        'eaad8e716b93d5a0d08ed1d0afc725e08e3c5b2f8e7594b78ff6e2fbf2122b64',
        '8888b812900df01c4fad5ea0688fc31cd1cff191b3a8c1ad2f2f2218be0e1777',
        'ea752dfe8b021fa1e5a0cc0fb56f74e818acf3d6ce89e299b4a84fe0fd13e0b7',
        '7cc43b81d2ada8d9165fa2668095770593cc7314211a1477e6ad206577b5fa86',
        'c75442f5fb9d35cfebcdaf0c7b3e89a0d6411bd3ae1e7e4900250e2d2071b35e',
        '226800bb57b8e0af2464369bf009b91e5563911d59dfa6aa78c14389d95a537f',
        '207d5ba202e5b9c5832603766295cfa911c819684e734a41b3472dca7b14a94a',
        '1b5100529a532915d60f573fbc9bc6e42b60a47681e6740008ba6fb5571be91f',
        'f296ec6b2a0dd915b6636521e7b9f9b6ff34052ec585566453b02d5da99f8fa1',
        '08ba47996e85076a4b7a70e9b5b32944db75092ec4192623ad6ea6b049a7df7d',
        '9cee60b88fedb266ecaa8c71699a17ff5664526cc2b19ee1193602a575094c29',
        'a0591340e4183a3e3f54989a5b429d656b8fe4d699f73fd6a1d29c07efe830f5',
        '4d2d38e6f0255dc14cdd20868470eb266382e9c6021ecc5e09686b3f3ebaefc9',
        '3c9718146b6a70a1687f358452a0e286b79c5305aa5007373e07841c7fdeae5c',
        '8e7d44ec5716f2b8b03ada37f0500c0df01c1f040200b3ffae0cf51a3cb574b2',
        '25837a58dc0921bdd19113f97ca92ff69432477322f547013ae5e58137c2dadc',
        'c8b576349af3dda7a94461460fd0030eecc8c73ea4751e41e238cd993bea0e2f',
        '3280bba1183eb3314e548b384f6db9086f420d03f60a04bf2cb8129024977c79',
        '5679b072bcaf89afde9a771fd9930810b38bae12dccf3f2e5512721f2e6b7124',
        '501adde69f84cd877a5847187408da17bc9f9abce94b7d8cec7aec3adb851dfa',
        '63094366c464c3d2ef1c18473215d908dd433b3724c2ba1612a14d432a65c451',
        '50940002133ae4dd71dff89e10314e5581ac77d65f11199b043556f1d7a3c76b',
        '3c11183b5924a509f28fe6ed97f1fbfa9ebabf2c1e153c6e86e34570eae96fb1',
        '860e5e0a5a3e2ab3771fe71c4e3d06fa2965dcb999e71d0f803e89d65266c825',
        '2e4cc9789c10b36ac6150eba94e2ea78a5fc3c531e0a2df4f2f74ea7361d2b3d',
        '1939260f19c279605223a708f71312b6ebadfe6eeac31f66e3bc4595a67bc883',
        'b17f37d1018cff28c332ddefbe6c5aa56558218568ab9802eecea50fdb2f953b',
        '2aef7dad5b6e2f841521b62829076170ecdd4775619f151013cca830eb61bd96',
        '0334fe1eaa0363cfb5735c904c70a239d59e9e0bcbaade14eecc86bc60622ca7',
        '9cab5cabb2f3846e648b1eaf19bdf0caa02369b9655abb5040685a323c2ab4b3',
        '319ee9d5c021b8f79b540b19875fa09995f7997e623d7da8f837889a97e32d77',
        '11ed935f166812810e358829c7e61fd696dedfa17858ba9957f584a51b227263',
        '9b83c3ff1ac24696cdb30aeb532e30548fd948e46dbc312858ebf2ef34c6ffea',
        'fe28ed61ee7c3c735d4a14d9e864b7e342105d14203e13e045eee2b6a3aaabea',
        'db6c4f15facb4fd0c742f442ef6abbb5654f3b1d41cd2105d81e799e86854dc7',
        'e44b476a3d816250cf62a1f25b8d2646fc8883a0c1c7b6a37f1524c369cb7492',
        '47848a0b5692b285095bbf00ad19489d1462b17423820e0058428d2a0c55f5ea',
        '1dadf43e233f70613372f0928d937e41d65fecf16c223bdb7cde3759cbee7460',
        '4085f2a7ce77326ea607808419f8509ee8efd85561d99735a969a7aac50c06c2',
        '5a04abfc800bcadc9e447a2ec3453484fdd567050e1e9ec9db73dbd3105588cd',
        '675fda79e3674340c5c43465713e38d83d28f89ef16dff20153e21e78fb03d4a',
        'e6e39f2bdb83adf7e93d5a68948140f7f64c261c94692934411520f77602d4f7',
        'bcf46b2ed4a20068d40824713320f46a43b7d4b7500061af1e39f62e97244546',
        '14214f74bf8b88404d95fc1d96b591af70f4ddd366a02f45bfbc09ec03bd9785',
        '7fac6dd031cb850496eb27b355fd3941da2547e6abca0a9a28507825530429f4',
        '0a2c86dae9b66dfb68dc1462d7486900680ec0a427a18dee4f3ffea2e887ad8c',
        'b58ce0067af4d6b6aace1e7cd3375fecce78a399406b2a4220fe9e35d9f385b9',
        'ee39d7ab3b124e8b1dc9faf74b6d185626a36631eae397b23a6efa74dd5b4332',
        '6841e7f7ca7820fbfb0af54ed8feb397454056acba48952755533a3a20838d87',
        'fe6ba9b7d096954b55a867bca1159a58cca9296399e1db33a62a4a563f3125f9',
        '5ef47e1c9029317cfdf8e80204272f7080bb155c05282ce395c11548e4c66d22',
        '48c1133fc70f86dc07f9c9ee41041f0f404779a45d886e17325f51ebd59bc0d1',
        'f2bcc18f41113564257b7834602a9c60dff8e8a31f636c1b0e12b4c202e1329e',
        'af664fd1cad181156b2395e0333e92e13b240b62eebeb92285b2a20ee6ba0d99',
        'de720c8c2da2f728d012784595b794fd647d0862e7ccf5f05449a36f877d48fa',
        'c39dfd27f33e8d1e0a476341992eff743a6f6eabf4f8fd37a812dc60a1ebddf8',
        '991be14cdb6e6b0dc67b55106d672c372765d43bdcd0e804f1290dc7cc00ffa3',
        'b5390f92690fed0b667b9ffbcedb7d9ca091cf0bd9155ea3bb132f88515bad24',
        '7b9479bf763bd6eb37392eb3cc1159798026e297f42e312d6842ada7c66a2b3b',
        '12754ccc782ef11c6a124237b79251e706a1bbe64bfb63501a6b101811caedfa',
        '3d25bdd8e2e1c3c9444216590a121386d90cec6ed5abea2a64af674eda86a85f',
        'bebfe98864e4c3fe9dbc8057f0f7c08660787bf86003604dd1fd8346f6381fb0',
        '7745ae04d736fccc83426b33f01eab71b08041873c005e5f77a057bebde8ae24',
        '55464299bf582e614e58f48ff2ddfda2f474ef388789bdc25366f9c3c8b38e74',
        'b475f25546fcd9b97aeb26618b1ddf84846a0e79915f95e2466e598e20b45770',
        '8cd55591c902de4cb90bace1bb8205d011a862487574a99eb77f19b6e0a9dc09',
        '662d09a1c4324633e85a1f0209f0be8c4a99a0251d6efe101ab93d1d0ba5a4df',
        'a186f20f2868f169dcb7da83573906fea1e2ce9b4fcd7f5250115e01a70683fa',
        'a002b5c40de6d0279af88c27773f8641c3604c0661a806b5f0177a28c0f586e0',
        '006058aa30dc7d6211e69ed72338ea6353c2dd94c2c21634bbcbee5690bcb6de',
        'ebfc7da1ce591d766f05e4094b7c018839720a3d7c927c2486e3725f724d9db9',
        '1ac15bb4d39eb8fced54557808fca5b5d83d7cd34dad0fc41e50ef5eb161e6f8',
        'a28514d96c51133c6fd5c7e756e14ec4362abfceddc6c837d79a323492638212',
        '670efa8e406000e03a39ce37d3faf5cfabc277375ac52d1b5cb0679e4fa33742',
        'd382274099bc9bbed5118e9dbf0f7315d62d1c7ec700c47bb78c1b6b21a19045',
        'b26eb1be6a366eb45748ab2fbc946e79c6a376d26549c2c8530ff8ee468dde7d',
        'd5730a1d4cd04dc62939bbdba9ba4650ac9526e8be5ee304a1fad5f06a2d519a',
        '63ef8ce29a86ee22c089c2b843242ef6a51e03aa9cf2d0a483c061ba9be96a4d',
        '8fe51550ba645bd62826a2f9a73a3ae14ba99586ef5562e9c72fefd3f752f7da',
        '3f046f6977fa0a5980e4a91587b086019b09e6ad3b3ee593e990fd5a9e34d797',
        '2cf0b7d9022b8b5196d5ac3a017da67dd1cf3ed67c7d2d281f9f25cfadf2b89b',
        '5ad6b4725a88f54ce029ac71e019a5e647b0acfded93fa9be8d3c48d283b57cc',
        'f8d5662979132e28785f0191ed756055f7960e44e3d35e8c15056dd488f46dba',
        '03a161250564f0bdc3eb9e153c9057a297271aeca93a072a1b3f6d9b1e6321f5',
        'f59c66fb26dcf3197533d928b155fdf5035634828aba3cbb28517711c20ad9f8',
        'abcc5167ccad925f4de817513830dc8e379d58629320f991ea7a90c2fb3e7bce',
        '5121ce64774fbe32a8b6e37ec3293d4648de53696413e680a2ae0810dd6db224',
        '69852dfd09072166b39a460a6445c0dd586cdecf1c20c8ae5bbef7dd1b588d40',
        'ccd2017f6bb4e3bbdda26a7e3a59ff453e350a44bcb4cdd572eacea8fa6484bb',
        '8d6612aebf3c6f47d29be463542f5d9eaec2771bf64e6370740e0d8de75b1357',
        'f8721671af537d5d4040cb084eb4e2cc34d2466a0115af84e1b0042895983a1d',
        '06b89fb4ce6ea0486f3f3b823520ab82011a1d4b277227f8611560b1e7933fdc',
        'bb3a792b344525bda08839e151ce794b2f32c9b7a01fbac9e01cc87ebcc7d1f6',
        'cf0111c3a1e8aac71a908749d44fbd9ad0dadecbd50ada380339c32ac6913667',
        '8df9317ce0b12b4ff79e59b743f5bb3af2d519ff27d9459cbf97222c15e6fc2a',
        '0f91fc719b941525fae59361ceb69cebc2a8645912baa8d1b6c1075ee3056a0c',
        '10d25065cb03a442e0ec6e0e1698db3b4c98a0be3278e9649f1f9532e0d392df',
        'd3a0342b8971f21e1b0a74414ba3348cc5be7120c37632d8df359f8d9b992f2e',
        'e60b6f470fe3f11de54cda541edad891ce6279cfcd3e7e6f1618b166fd2c1d05',
        '848fd2c5f6fb2299f523f357a632762393a8353156cccd02acf081625a75ebb5',
        '6e16369788d273ccde96629281b949d04c50901b71c65614e6c6c7bd327a140a',
        '45e1d006c3f27b9ac9aa53fd62a80f00bb25bfe235bdd2f671126905b2040222',
        'b6cbcf7ccd769c2b53113ec01640e3d338abbd602547adf0ba38209cf746ce76',
        '77afa1c52075606085cbfe4e8ae88dd87aaaf9b04cf9aa7e1948c25c02fb8a8c',
        '01c36ae4d6ebe1f990d4f869a65cdea03f09252dc208e69fb74e6132ce77e25b',
        '578fdfe33ac372e6'    ].join('');
    // END PI DIGITS

    // Signed words: the compiled cipher loops then stay in 32-bit integer arithmetic.
    var INITIAL = new Int32Array(18 + 1024);
    for (var w = 0; w < INITIAL.length; w++)
        INITIAL[w] = parseInt(PI_DIGITS.substr(w * 8, 8), 16);

    // Keys the cipher with the password's character codes as key bytes, exactly as the encoding script does:
    // a code above 255 carries into the next more significant byte of its key word, and what passes the top
    // byte is lost. Leaves the keyed P-array in P and the keyed S-boxes in S (four boxes of 256 words, in order).
    function keySchedule(password, P, S) {
        var key = password.substr(0, MAX_KEY);
        var n = key.length;
        P.set(INITIAL.subarray(0, 18));
        S.set(INITIAL.subarray(18));
        var i, j = 0;
        for (i = 0; i < 18; i++) {
            P[i] ^= key.charCodeAt(j) * 16777216 + key.charCodeAt((j + 1) % n) * 65536 +
                    key.charCodeAt((j + 2) % n) * 256 + key.charCodeAt((j + 3) % n);
            j = (j + 4) % n;
        }
        var S0 = S.subarray(0, 256), S1 = S.subarray(256, 512), S2 = S.subarray(512, 768), S3 = S.subarray(768);
        var l = 0, r = 0, k, x;
        for (i = 0; i < 18 + 1024; i += 2) {
            // The standard Blowfish round function; the sums wrap at 32 bits like the xor does.
            l ^= P[0];
            for (k = 1; k < 17; k += 2) {
                x = l;
                r ^= ((((S0[x >>> 24] + S1[(x >>> 16) & 255]) | 0) ^ S2[(x >>> 8) & 255]) + S3[x & 255]) ^ P[k];
                x = r;
                l ^= ((((S0[x >>> 24] + S1[(x >>> 16) & 255]) | 0) ^ S2[(x >>> 8) & 255]) + S3[x & 255]) ^ P[k + 1];
            }
            x = r ^ P[17];
            r = l;
            l = x;
            if (i < 18) {
                P[i] = l;
                P[i + 1] = r;
            } else {
                S[i - 18] = l;
                S[i - 17] = r;
            }
        }
    }

    // The value of each hexadecimal digit by its character code, read as the encoding script reads them (any
    // other character gets the value that reading gives it). Made on first use.
    var digitValues = null;

    function digitTable() {
        if (!digitValues) {
            digitValues = new Int32Array(65536);
            for (var c = 0; c < 65536; c++)
                digitValues[c] = c < 58 ? c - 48 : c - 55;
        }
        return digitValues;
    }

    // Decrypts the blocks of hex from block first to block last (excluded) into bytes. Called once for each run of
    // blocks, so that the engine compiles it after the first few runs instead of interpreting a single long loop.
    function decryptBlocks(hex, first, last, bytes, P, S0, S1, S2, S3, D) {
        var at, o, l, r, x, k;
        for (at = first * 16, o = first * 8; o < last * 8; at += 16, o += 8) {
            // Two digits per byte, the first pair least significant; the right half is the block's first word.
            r = (D[hex.charCodeAt(at)] * 16 + D[hex.charCodeAt(at + 1)]) +
                ((D[hex.charCodeAt(at + 2)] * 16 + D[hex.charCodeAt(at + 3)]) << 8) +
                ((D[hex.charCodeAt(at + 4)] * 16 + D[hex.charCodeAt(at + 5)]) << 16) +
                ((D[hex.charCodeAt(at + 6)] * 16 + D[hex.charCodeAt(at + 7)]) << 24) | 0;
            l = (D[hex.charCodeAt(at + 8)] * 16 + D[hex.charCodeAt(at + 9)]) +
                ((D[hex.charCodeAt(at + 10)] * 16 + D[hex.charCodeAt(at + 11)]) << 8) +
                ((D[hex.charCodeAt(at + 12)] * 16 + D[hex.charCodeAt(at + 13)]) << 16) +
                ((D[hex.charCodeAt(at + 14)] * 16 + D[hex.charCodeAt(at + 15)]) << 24) | 0;
            // Blowfish decryption: the encryption rounds with the P-array in reverse.
            l ^= P[17];
            for (k = 16; k > 0; k -= 2) {
                x = l;
                r ^= ((((S0[x >>> 24] + S1[(x >>> 16) & 255]) | 0) ^ S2[(x >>> 8) & 255]) + S3[x & 255]) ^ P[k];
                x = r;
                l ^= ((((S0[x >>> 24] + S1[(x >>> 16) & 255]) | 0) ^ S2[(x >>> 8) & 255]) + S3[x & 255]) ^ P[k - 1];
            }
            r ^= P[0];
            // The halves leave Blowfish swapped: the right half of the text is now in l.
            bytes[o] = l;
            bytes[o + 1] = l >>> 8;
            bytes[o + 2] = l >>> 16;
            bytes[o + 3] = l >>> 24;
            bytes[o + 4] = r;
            bytes[o + 5] = r >>> 8;
            bytes[o + 6] = r >>> 16;
            bytes[o + 7] = r >>> 24;
        }
    }

    var RUN_BLOCKS = 128;

    // One character (code 0 to 255) per byte, padding NULs included. An empty password decrypts nothing.
    function decrypt(hex, password) {
        if (typeof hex !== 'string' || typeof password !== 'string' || !hex || !password)
            return '';
        if (hex.length % 16)
            hex += '0000000000000000'.substr(hex.length % 16);
        var P = new Int32Array(18), S = new Int32Array(1024);
        keySchedule(password, P, S);
        var S0 = S.subarray(0, 256), S1 = S.subarray(256, 512), S2 = S.subarray(512, 768), S3 = S.subarray(768);
        var D = digitTable();
        var blocks = hex.length / 16;
        var bytes = new Uint8Array(blocks * 8);
        for (var first = 0; first < blocks; first += RUN_BLOCKS)
            decryptBlocks(hex, first, Math.min(first + RUN_BLOCKS, blocks), bytes, P, S0, S1, S2, S3, D);
        // Whole chunks of characters at a time, joined once.
        var parts = [];
        for (var from = 0; from < bytes.length; from += 8192)
            parts.push(String.fromCharCode.apply(null, bytes.subarray(from, from + 8192)));
        return parts.join('');
    }

    // The password as an ask-once page reads it from the window name, or null when none is remembered.
    function remembered() {
        return window.name.indexOf(MARK) > -1 ? window.name.substr(4) : null;
    }

    function forget() {
        var at = window.name.indexOf(MARK);
        if (at > -1)
            window.name = window.name.substr(0, at);
    }

    function forgetIfNoPassword() {
        var value = remembered();
        if (value !== null && value.length < MIN_PASSWORD)
            forget();
    }

    // The window name before the page's own script ran: tells a password read from it from one just asked for.
    var nameAtLoad = window.name;

    // A page in a frame, or in a window that another page opened, can be sent to another site by that page,
    // which then reads the window name there. Such a window never keeps the password. An opener that has
    // gone since still counts: whoever held it may hold this window too.
    function reachable() {
        try {
            return window.top !== window || !!window.opener;
        } catch (e) {
            return true;
        }
    }
    var reachableAtLoad = reachable();

    function mayRemember() {
        return !reachableAtLoad && !reachable();
    }

    // The page's own script that is running. The tails of the ask-once pages read the window name, the others
    // never do; null when that cannot be told (no running inline script).
    function callingScript() {
        var script = document.currentScript;
        return script && !script.src ? script.text : null;
    }

    function asksOnce(caller) {
        return caller === null ? null : caller.indexOf("window.name.indexOf('afpo')") > -1;
    }

    OOO0000 = function () {
        var password = window.O00OOOO;
        window.OO0000O = '';
        var caller = callingScript();
        var once = asksOnce(caller);
        var fromWindowName = once !== false && nameAtLoad.indexOf(MARK) > -1 && window.name === nameAtLoad &&
                             password === nameAtLoad.substr(4);
        // A remembered password cannot have been kept in a reachable window, so another page put it there.
        if (fromWindowName && (password.length < MIN_PASSWORD || !mayRemember())) {
            // Left over from a cancelled prompt (ask-once pages store "afpo" + null), or not ours: ask again.
            forget();
            if (caller !== null && caller.indexOf('makeform()') > -1) {
                makeform();
                return;
            }
            password = window.prompt('Enter password', '');
            if (typeof password === 'string' && password.length >= MIN_PASSWORD && mayRemember())
                window.name = MARK + password;
        } else if (!fromWindowName && window.name !== nameAtLoad && window.name === MARK + password &&
                   !mayRemember()) {
            // The prompt page asking once has just stored the answer: take it back before anything else runs.
            window.name = nameAtLoad;
        }
        forgetIfNoPassword();
        if (typeof password === 'string')
            window.OO0000O = decrypt(window.OO00O0O, password);
    };

    // Whether the password form keeps the password: only on pages that ask once, or that cannot be told.
    var formRemembers = true;

    function onSubmit(event) {
        event.preventDefault();
        var password = document.getElementById(FIELD_ID).value;
        var text = unescape(decrypt(window.OO00O0O, password));
        if (password.length >= MIN_PASSWORD && formRemembers && mayRemember())
            window.name = MARK + password;
        document.open();
        document.write(text);
        document.close();
        // Opening the document dropped every listener.
        guardExits();
    }

    function wireForm() {
        var form = document.getElementById(FORM_ID);
        if (!form)
            return false;
        form.addEventListener('submit', onSubmit);
        document.getElementById(FIELD_ID).focus();
        return true;
    }

    makeform = function () {
        formRemembers = asksOnce(callingScript()) !== false;
        document.write(
            '<form id="' + FORM_ID + '" style="margin:2em auto;max-width:24em;font-family:sans-serif">' +
            '<p><label for="' + FIELD_ID + '">Enter password</label></p>' +
            '<p><input id="' + FIELD_ID + '" name="password" type="password" autocomplete="current-password"' +
            ' required autofocus style="width:100%;box-sizing:border-box"></p>' +
            '<p><button type="submit">Open page</button></p></form>');
        if (!wireForm())
            document.addEventListener('DOMContentLoaded', wireForm);
    };

    // A remembered password must not follow the window to another site, which could read window.name.
    // address: where the window goes, relative to the page; target: the window that goes, as a target
    // attribute names it (null: the page's base target).
    function leaves(address, target) {
        if (target === null) {
            var base = document.querySelector('base[target]');
            target = base ? base.getAttribute('target') : '';
        }
        target = target.toLowerCase();
        if (target && target !== '_self' && target !== '_top' && target !== '_parent')
            return false; // opens in another window, which has its own name
        var url;
        try {
            url = new URL(address, document.baseURI);
        } catch (e) {
            return false;
        }
        if (url.protocol === 'javascript:')
            return false;
        if (url.protocol === 'file:' && location.protocol === 'file:')
            return false;
        return url.origin === 'null' || url.origin !== location.origin;
    }

    function onClick(event) {
        // Modified clicks open a new tab or window or download; this window stays.
        if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey)
            return;
        var node = event.target;
        if (node && node.nodeType !== 1)
            node = node.parentElement;
        var link = node && node.closest ? node.closest('a[href], area[href]') : null;
        if (link && !link.hasAttribute('download') && leaves(link.getAttribute('href'), link.getAttribute('target')))
            forget();
    }

    // Where a form sends the window: the submitting button's formaction, formtarget and formmethod come
    // before the form's own attributes, and an empty action is the page's own address.
    function formLeaves(form, submitter) {
        function attribute(name) {
            if (submitter && submitter.hasAttribute('form' + name))
                return submitter.getAttribute('form' + name);
            return form.getAttribute(name);
        }
        if ((attribute('method') || '').toLowerCase() === 'dialog')
            return false;
        return leaves(attribute('action') || document.URL, attribute('target'));
    }

    function onFormSubmit(event) {
        var form = event.target;
        if (form && form.nodeName && form.nodeName.toLowerCase() === 'form' && formLeaves(form, event.submitter || null))
            forget();
    }

    // Any other navigation that the page starts (a script or an event handler setting the address, an
    // automatic refresh), where the browser announces it.
    function onNavigate(event) {
        if (!event.downloadRequest && leaves(event.destination.url, ''))
            forget();
    }

    function guardExits() {
        document.addEventListener('click', onClick, true);
        document.addEventListener('submit', onFormSubmit, true);
        if (window.navigation && window.navigation.addEventListener)
            window.navigation.addEventListener('navigate', onNavigate);
    }

    // form.submit() sends a form without a submit event.
    if (typeof HTMLFormElement === 'function' && HTMLFormElement.prototype.submit) {
        var submitForm = HTMLFormElement.prototype.submit;
        HTMLFormElement.prototype.submit = function () {
            if (formLeaves(this, null))
                forget();
            return submitForm.apply(this, arguments);
        };
    }

    guardExits();
})();
