// SPDX-License-Identifier: MIT
// The encoding cipher performed literally, one step at a time, as a reference for
// the fast route in resources/encode.js: the whole text hex-escaped, re-parsed
// eight digits at a time, Math.floor and % per byte, strings built by appending.
// Test code only; far too slow for real pages.

var inpdata;
var outdata = "";
var passwd;
var outstr;
var bf_Init = 0;
var maxKeyBytes = 56;
var bf_N = 16;
var bf_P = [];
var bf_S0 = [];
var bf_S1 = [];
var bf_S2 = [];
var bf_S3 = [];
var xl_par = 0;
var xr_par = 0;
// Loaded over resources/encode.js in the same engine: it takes that script's
// const_ tables (checked against OpenSSL elsewhere) and replaces everything else.

function pre_encodeblowfish(si, sp) {
    inpdata = si;
    passwd = sp;
    outstr = encodeblowfish(inpdata, passwd);
    return outstr;
}

function encodeblowfish(inpdata, passwd) {
    if (!(bf_Init == 1 || initialize_blowfish() == 1))
        return;
    var hex = myescape(inpdata);
    var i;
    for (i = 0; hex.length % 16 != 0; i++)
        hex += "0";
    for (i = 0; i < hex.length; i += 16) {
        xr_par = wordunescape(hex.substr(i, 8));
        xl_par = wordunescape(hex.substr(i + 8, 8));
        blowfish_encipher();
        outdata += wordescape(xr_par);
        outdata += wordescape(xl_par);
    }
    return outdata;
}

function decodeblowfish() {
    if (!(bf_Init == 1 || initialize_blowfish() == 1))
        return;
    var hex = inpdata;
    var result = "";
    var i;
    while (hex.length % 16 != 0)
        hex += "0";
    for (i = 0; i < hex.length; i += 16) {
        xr_par = wordunescape(hex.substr(i, 8));
        xl_par = wordunescape(hex.substr(i + 8, 8));
        blowfish_decipher();
        result += wordescape(xr_par);
        result += wordescape(xl_par);
    }
    outdata = myunescape(result);
}

function hexdigit(v) {
    return String.fromCharCode(v < 10 ? v + 48 : v + 55);
}

function myescape(text) {
    var result = "";
    var i, c;
    for (i = 0; i < text.length; i++) {
        c = text.charCodeAt(i);
        result += hexdigit(Math.floor(c / 16));
        result += hexdigit(c % 16);
    }
    return result;
}

function anydigit(code) {
    if (code < 58)
        return code - 48;
    if (code > 96)
        return code - 87;
    return code - 55;
}

function myunescape(text) {
    var result = "";
    var i;
    for (i = 0; i < text.length; i += 2)
        result += String.fromCharCode(16 * anydigit(text.charCodeAt(i)) + anydigit(text.charCodeAt(i + 1)));
    return result;
}

function wordbyte0(word) {
    return Math.floor(word / 16777216) % 256;
}

function wordbyte1(word) {
    return Math.floor(word / 65536) % 256;
}

function wordbyte2(word) {
    return Math.floor(word / 256) % 256;
}

function wordbyte3(word) {
    return word % 256;
}

function xor(word1, word2) {
    var result = word1 ^ word2;
    if (result < 0)
        result += 4294967296;
    return result;
}

function wordescape(word) {
    return hexdigit(Math.floor(wordbyte3(word) / 16)) + hexdigit(wordbyte3(word) % 16) +
           hexdigit(Math.floor(wordbyte2(word) / 16)) + hexdigit(wordbyte2(word) % 16) +
           hexdigit(Math.floor(wordbyte1(word) / 16)) + hexdigit(wordbyte1(word) % 16) +
           hexdigit(Math.floor(wordbyte0(word) / 16)) + hexdigit(wordbyte0(word) % 16);
}

function updigit(code) {
    return code < 58 ? code - 48 : code - 55;
}

function wordunescape(text) {
    var total = 0;
    var pos;
    for (pos = 6; pos >= 0; pos -= 2)
        total = total * 256 + 16 * updigit(text.charCodeAt(pos)) + updigit(text.charCodeAt(pos + 1));
    return total % 4294967296;
}

function bf_Round(a, b, n) {
    var f = ((bf_S0[wordbyte0(b)] + bf_S1[wordbyte1(b)]) ^ bf_S2[wordbyte2(b)]) + bf_S3[wordbyte3(b)];
    return xor(xor(a, f), bf_P[n]);
}

function blowfish_encipher() {
    var Xl = xor(xl_par, bf_P[0]);
    var Xr = xr_par;
    var n;
    for (n = 1; n <= 16; n++) {
        if (n % 2 == 1)
            Xr = bf_Round(Xr, Xl, n);
        else
            Xl = bf_Round(Xl, Xr, n);
    }
    Xr = xor(Xr, bf_P[17]);
    xl_par = Xr;
    xr_par = Xl;
}

function blowfish_decipher() {
    var Xl = xor(xl_par, bf_P[17]);
    var Xr = xr_par;
    var n;
    for (n = 16; n >= 1; n--) {
        if (n % 2 == 0)
            Xr = bf_Round(Xr, Xl, n);
        else
            Xl = bf_Round(Xl, Xr, n);
    }
    Xr = xor(Xr, bf_P[0]);
    xl_par = Xr;
    xr_par = Xl;
}

function initialize_blowfish() {
    if (passwd.length == 0) {
        bf_Init = 0;
        return bf_Init;
    }
    var key = passwd.length > maxKeyBytes ? passwd.substr(0, maxKeyBytes) : passwd;
    var L = key.length;
    var i, j, w;
    bf_P = const_bf_P;
    bf_S0 = const_bf_S0;
    bf_S1 = const_bf_S1;
    bf_S2 = const_bf_S2;
    bf_S3 = const_bf_S3;
    j = 0;
    for (i = 0; i < 18; i++) {
        w = (key.charCodeAt(j % L) * 16777216 + key.charCodeAt((j + 1) % L) * 65536 +
             key.charCodeAt((j + 2) % L) * 256 + key.charCodeAt((j + 3) % L)) % 4294967296;
        bf_P[i] = xor(bf_P[i], w);
        j = (j + 4) % L;
    }
    xl_par = 0;
    xr_par = 0;
    for (i = 0; i < 18; i += 2) {
        blowfish_encipher();
        bf_P[i] = xl_par;
        bf_P[i + 1] = xr_par;
    }
    var boxes = [bf_S0, bf_S1, bf_S2, bf_S3];
    var b;
    for (b = 0; b < 4; b++) {
        for (j = 0; j < 256; j += 2) {
            blowfish_encipher();
            boxes[b][j] = xl_par;
            boxes[b][j + 1] = xr_par;
        }
    }
    bf_Init = 1;
    return bf_Init;
}
