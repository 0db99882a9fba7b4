// UTF-8 bytes of a text and their MD5 digest.

// The UTF-8 bytes of a text; surrogate pairs become one four-byte sequence, a lone surrogate
// becomes U+FFFD.
function utf8_encode(text) {
    var s = String(text);
    var out = [];
    for (var i = 0; i < s.length; i++) {
        var c = s.charCodeAt(i);
        if (c < 0x80) {
            out.push(c);
            continue;
        }
        if (c < 0x800) {
            out.push(0xc0 | (c >> 6), 0x80 | (c & 0x3f));
            continue;
        }
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
            var d = s.charCodeAt(i + 1);
            if (d >= 0xdc00 && d <= 0xdfff) {
                var cp = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
                out.push(0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3f), 0x80 | ((cp >> 6) & 0x3f), 0x80 | (cp & 0x3f));
                i++;
                continue;
            }
        }
        if (c >= 0xd800 && c <= 0xdfff)
            c = 0xfffd;
        out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
    }
    return out;
}

var md5_K = (function () {
    var k = [];
    for (var i = 0; i < 64; i++)
        k.push((Math.floor(Math.abs(Math.sin(i + 1)) * 4294967296)) | 0);
    return k;
})();
var md5_S = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];

// MD5 of the UTF-8 bytes of a text, as 32 lower-case hexadecimal digits.
function md5(text) {
    var bytes = utf8_encode(text);
    var n = bytes.length;
    var blocks = ((n + 8) >>> 6) + 1;
    var w = new Int32Array(blocks * 16);
    for (var i = 0; i < n; i++)
        w[i >> 2] |= bytes[i] << ((i & 3) * 8);
    w[n >> 2] |= 0x80 << ((n & 3) * 8);
    w[blocks * 16 - 2] = (n * 8) | 0;
    w[blocks * 16 - 1] = Math.floor(n / 0x20000000) | 0;
    var h0 = 0x67452301, h1 = 0xefcdab89 | 0, h2 = 0x98badcfe | 0, h3 = 0x10325476;
    for (var b = 0; b < blocks * 16; b += 16) {
        var a = h0, bb = h1, c = h2, d = h3;
        for (var j = 0; j < 64; j++) {
            var f, g, r = j >> 4;
            if (r === 0) {
                f = (bb & c) | (~bb & d);
                g = j;
            } else if (r === 1) {
                f = (d & bb) | (~d & c);
                g = (5 * j + 1) & 15;
            } else if (r === 2) {
                f = bb ^ c ^ d;
                g = (3 * j + 5) & 15;
            } else {
                f = c ^ (bb | ~d);
                g = (7 * j) & 15;
            }
            var t = d;
            d = c;
            c = bb;
            var x = (a + f + md5_K[j] + w[b + g]) | 0;
            var s = md5_S[(r << 2) | (j & 3)];
            bb = (bb + ((x << s) | (x >>> (32 - s)))) | 0;
            a = t;
        }
        h0 = (h0 + a) | 0;
        h1 = (h1 + bb) | 0;
        h2 = (h2 + c) | 0;
        h3 = (h3 + d) | 0;
    }
    var hex = '';
    var hs = [h0, h1, h2, h3];
    for (var q = 0; q < 4; q++) {
        for (var y = 0; y < 4; y++) {
            var v = (hs[q] >>> (y * 8)) & 0xff;
            hex += (v < 16 ? '0' : '') + v.toString(16);
        }
    }
    return hex;
}
