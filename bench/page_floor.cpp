// SPDX-License-Identifier: MIT
// The native floor of the per-page work: what quillmoor-cli does for one Blowfish page,
// done in plain C++ with nothing in between. Read the file (UTF-8), turn code units above
// 255 into character references, put the banner script in front, escape the seven
// characters, encrypt with OpenSSL's Blowfish in the encoding script's word order, write
// the digits, build the page and write it under a temporary name renamed into place.
// No span removal, no encoding detection, no script engine: a floor, not a peer.
//
//   page_floor [--inline=resources/se.js] PASSWORD IN_DIR OUT_DIR
//   /usr/bin/time -f '%U user %S sys' page_floor Bench4Quillmoor /dev/shm/pages /dev/shm/fout

#include "floor_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/blowfish.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {};
    bool ok = ::fstat(fd, &info) == 0;
    bytes.resize(ok ? size_t(info.st_size) : 0);
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        ok = got > 0;
        done += ok ? size_t(got) : 0;
    }
    ::close(fd);
    return ok;
}

// Appends one code unit as the script receives it: references above 255, then the escapes.
void appendUnit(std::string& out, unsigned unit)
{
    if (unit > 255) {
        out += "&#";
        out += std::to_string(unit);
        out += ';';
        return;
    }
    switch (unit) {
    case '\r':
        out += "%0D";
        return;
    case '\n':
        out += "%0A";
        return;
    case '(':
        out += "%28";
        return;
    case ')':
        out += "%29";
        return;
    case '\'':
        out += "%27";
        return;
    case '"':
        out += "%22";
        return;
    case '\\':
        out += "%5C";
        return;
    default:
        out += char(unit);
    }
}

// UTF-8 to UTF-16 code units, each appended as above; a byte that starts no valid sequence
// stands for itself.
void appendDecoded(std::string& out, std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        unsigned code = b;
        size_t length = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < bytes.size()) {
            code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < bytes.size()) {
            code = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(bytes[i + 2]) & 0x3Fu);
            length = 3;
        } else if (b >= 0xF0 && i + 3 < bytes.size()) {
            code = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(bytes[i + 1]) & 0x3Fu) << 12) |
                   ((static_cast<unsigned char>(bytes[i + 2]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(bytes[i + 3]) & 0x3Fu);
            length = 4;
        }
        if (code > 0xFFFF) {
            appendUnit(out, 0xD800 + ((code - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            appendUnit(out, code);
        }
        i += length;
    }
}

// Blowfish over NUL-padded blocks of 8 bytes, each reversed in and out, as uppercase digits.
void appendCiphertext(std::string& out, const std::string& text, const BF_KEY& key)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t at = 0; at < text.size(); at += 8) {
        unsigned char block[8] = {};
        for (size_t i = 0; i < 8 && at + i < text.size(); ++i)
            block[7 - i] = static_cast<unsigned char>(text[at + i]);
        unsigned char encrypted[8];
        BF_ecb_encrypt(block, encrypted, &key, BF_ENCRYPT);
        for (int i = 7; i >= 0; --i) {
            out += digits[encrypted[i] >> 4];
            out += digits[encrypted[i] & 15];
        }
    }
}

bool writeAtomically(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".floor-tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        done += ok ? size_t(put) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::string decoder;
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "--inline=", 9) == 0) {
        if (!readFile(argv[1] + 9, decoder)) {
            std::fprintf(stderr, "page_floor: cannot read %s: %s\n", argv[1] + 9, std::strerror(errno));
            return 1;
        }
        first = 2;
    }
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: page_floor [--inline=se.js] PASSWORD IN_DIR OUT_DIR\n");
        return 2;
    }
    const std::string password = argv[first];
    const std::string in = argv[first + 1];
    const std::string out = argv[first + 2];
    ::mkdir(out.c_str(), 0755);

    const std::string before = decoder.empty()
                                   ? "<HTML><HEAD><script src='se.js'></script><script>OO00O0O='"
                                   : "<HTML><HEAD><script>" + decoder + "</script><script>OO00O0O='";
    const std::string after = "';var OO0000O='';makeform()</script></HEAD><body></body></HTML>";

    std::vector<std::string> names;
    if (DIR* dir = ::opendir(in.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 5 && name.substr(name.size() - 5) == ".html")
                names.emplace_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());

    std::string bytes, text, page;
    int failed = 0;
    for (const std::string& name : names) {
        // Keyed afresh for every page, as the encoding script is.
        BF_KEY key;
        BF_set_key(&key, int(std::min<size_t>(password.size(), 56)),
                   reinterpret_cast<const unsigned char*>(password.data()));
        if (!readFile(in + '/' + name, bytes)) {
            std::fprintf(stderr, "page_floor: cannot read %s/%s\n", in.c_str(), name.c_str());
            ++failed;
            continue;
        }
        text.clear();
        for (const char c : std::string_view(kFloorBanner))
            appendUnit(text, static_cast<unsigned char>(c));
        appendDecoded(text, bytes);
        page.clear();
        page.reserve(before.size() + 2 * text.size() + 16 + after.size());
        page += before;
        appendCiphertext(page, text, key);
        page += after;
        if (!writeAtomically(out + '/' + name, page)) {
            std::fprintf(stderr, "page_floor: cannot write %s/%s: %s\n", out.c_str(), name.c_str(),
                         std::strerror(errno));
            ++failed;
        }
    }
    std::printf("%zu pages, %d failed\n", names.size() - size_t(failed), failed);
    return failed ? 1 : 0;
}
