// SPDX-License-Identifier: MIT
// The smallest native floor of a first-format page, in C: page_floor.cpp's work (read the page, character
// references above 255, the banner in front, the seven escapes, OpenSSL's Blowfish in the encoding script's
// word order, uppercase digits, the page around them, written under a temporary name and renamed) with
// nothing to spare: one buffer per stage reused for every page, tables for the escapes and the digits, the
// words loaded and stored without shuffling bytes. It writes the same bytes as page_floor.
//
//   page_floor_min PASSWORD IN_DIR OUT_DIR

#include "floor_page.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/blowfish.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct
{
    unsigned char* data;
    size_t size;
    size_t room;
} Buffer;

static void make_room(Buffer* buffer, size_t more)
{
    if (buffer->size + more <= buffer->room)
        return;
    size_t room = (buffer->size + more) * 2;
    unsigned char* data = realloc(buffer->data, room);
    if (!data) {
        fputs("page_floor_min: out of memory\n", stderr);
        exit(1);
    }
    buffer->data = data;
    buffer->room = room;
}

static void append(Buffer* buffer, const void* bytes, size_t size)
{
    make_room(buffer, size);
    memcpy(buffer->data + buffer->size, bytes, size);
    buffer->size += size;
}

static const char* escape_of[256]; // three characters, or NULL for the byte itself
static char digit_pairs[256][2];

static void make_tables(void)
{
    escape_of['\r'] = "%0D";
    escape_of['\n'] = "%0A";
    escape_of['('] = "%28";
    escape_of[')'] = "%29";
    escape_of['\''] = "%27";
    escape_of['"'] = "%22";
    escape_of['\\'] = "%5C";
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        digit_pairs[i][0] = digits[i >> 4];
        digit_pairs[i][1] = digits[i & 15];
    }
}

// One code unit as the script receives it (room for 10 bytes is made by the caller).
static unsigned char* put_unit(unsigned char* out, unsigned unit)
{
    if (unit > 255) {
        char number[16];
        int length = snprintf(number, sizeof number, "&#%u;", unit);
        memcpy(out, number, (size_t)length);
        return out + length;
    }
    const char* escaped = escape_of[unit];
    if (escaped) {
        memcpy(out, escaped, 3);
        return out + 3;
    }
    *out = (unsigned char)unit;
    return out + 1;
}

// UTF-8 to code units, as page_floor decodes them; a byte that starts no sequence stands for itself.
static void append_decoded(Buffer* text, const unsigned char* bytes, size_t size)
{
    make_room(text, size * 10 + 20);
    unsigned char* out = text->data + text->size;
    size_t i = 0;
    while (i < size) {
        unsigned b = bytes[i];
        if (b < 0x80) {
            const char* escaped = escape_of[b];
            if (escaped) {
                memcpy(out, escaped, 3);
                out += 3;
            } else {
                *out++ = (unsigned char)b;
            }
            ++i;
            continue;
        }
        unsigned code = b;
        size_t length = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < size) {
            code = ((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < size) {
            code = ((b & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
            length = 3;
        } else if (b >= 0xF0 && i + 3 < size) {
            code = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
                   (bytes[i + 3] & 0x3Fu);
            length = 4;
        }
        if (code > 0xFFFF) {
            out = put_unit(out, 0xD800 + ((code - 0x10000) >> 10));
            out = put_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out = put_unit(out, code);
        }
        i += length;
    }
    text->size = (size_t)(out - text->data);
}

static BF_LONG load_le(const unsigned char* p)
{
    return (BF_LONG)p[0] | (BF_LONG)p[1] << 8 | (BF_LONG)p[2] << 16 | (BF_LONG)p[3] << 24;
}

static unsigned char* put_word_digits(unsigned char* out, BF_LONG word)
{
    for (int i = 0; i < 4; ++i, word >>= 8) {
        memcpy(out, digit_pairs[word & 0xFF], 2);
        out += 2;
    }
    return out;
}

// Blowfish over NUL-padded blocks of 8 bytes, each reversed in and out, as uppercase digits.
static void append_ciphertext(Buffer* page, const Buffer* text, const BF_KEY* key)
{
    make_room(page, (text->size + 7) / 8 * 16);
    unsigned char* out = page->data + page->size;
    for (size_t at = 0; at < text->size; at += 8) {
        unsigned char block[8] = {0};
        size_t left = text->size - at;
        memcpy(block, text->data + at, left < 8 ? left : 8);
        BF_LONG words[2] = {load_le(block + 4), load_le(block)};
        BF_encrypt(words, key);
        out = put_word_digits(out, words[1]);
        out = put_word_digits(out, words[0]);
    }
    page->size = (size_t)(out - page->data);
}

static int read_file(const char* path, Buffer* bytes)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    int ok = fstat(fd, &info) == 0;
    bytes->size = 0;
    if (ok)
        make_room(bytes, (size_t)info.st_size);
    while (ok && bytes->size < (size_t)info.st_size) {
        ssize_t got = read(fd, bytes->data + bytes->size, (size_t)info.st_size - bytes->size);
        if (got < 0 && errno == EINTR)
            continue;
        ok = got > 0;
        if (ok)
            bytes->size += (size_t)got;
    }
    close(fd);
    return ok;
}

static int write_atomically(const char* path, const Buffer* page)
{
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.floor-tmp", path) >= (int)sizeof temporary)
        return 0;
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    size_t done = 0;
    int ok = 1;
    while (ok && done < page->size) {
        ssize_t put = write(fd, page->data + done, page->size - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        if (ok)
            done += (size_t)put;
    }
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary, path) == 0)
        return 1;
    unlink(temporary);
    return 0;
}

static int is_page(const struct dirent* entry)
{
    size_t length = strlen(entry->d_name);
    return length > 5 && strcmp(entry->d_name + length - 5, ".html") == 0;
}

static const char before[] = "<HTML><HEAD><script src='se.js'></script><script>OO00O0O='";
static const char after[] = "';var OO0000O='';makeform()</script></HEAD><body></body></HTML>";

int main(int argc, char** argv)
{
    if (argc != 4) {
        fputs("usage: page_floor_min PASSWORD IN_DIR OUT_DIR\n", stderr);
        return 2;
    }
    const char* password = argv[1];
    const char* in = argv[2];
    const char* out = argv[3];
    mkdir(out, 0755);
    make_tables();

    // The banner's escaped bytes are the same for every page.
    Buffer front = {0};
    append_decoded(&front, (const unsigned char*)kFloorBanner, sizeof kFloorBanner - 1);

    struct dirent** names = NULL;
    int count = scandir(in, &names, is_page, alphasort);
    if (count < 0) {
        fprintf(stderr, "page_floor_min: cannot read %s: %s\n", in, strerror(errno));
        return 1;
    }
    Buffer bytes = {0}, text = {0}, page = {0};
    char path[4096];
    int failed = 0;
    size_t password_length = strlen(password);
    for (int n = 0; n < count; ++n) {
        // Keyed afresh for every page, as the encoding script is.
        BF_KEY key;
        BF_set_key(&key, (int)(password_length < 56 ? password_length : 56), (const unsigned char*)password);
        snprintf(path, sizeof path, "%s/%s", in, names[n]->d_name);
        if (!read_file(path, &bytes)) {
            fprintf(stderr, "page_floor_min: cannot read %s\n", path);
            ++failed;
            continue;
        }
        text.size = 0;
        append(&text, front.data, front.size);
        append_decoded(&text, bytes.data, bytes.size);
        page.size = 0;
        append(&page, before, sizeof before - 1);
        append_ciphertext(&page, &text, &key);
        append(&page, after, sizeof after - 1);
        snprintf(path, sizeof path, "%s/%s", out, names[n]->d_name);
        if (!write_atomically(path, &page)) {
            fprintf(stderr, "page_floor_min: cannot write %s: %s\n", path, strerror(errno));
            ++failed;
        }
    }
    printf("%d pages, %d failed\n", count - failed, failed);
    for (int n = 0; n < count; ++n)
        free(names[n]);
    free(names);
    free(bytes.data);
    free(text.data);
    free(page.data);
    free(front.data);
    return failed ? 1 : 0;
}
