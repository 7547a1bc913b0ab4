// The simulated Mac's /usr/libexec/PlistBuddy, for the one use the check
// makes of it: PlistBuddy -c 'Print :KEY' FILE prints the value of a
// top-level string, integer or boolean of an XML or a binary (bplist00)
// property list, and a line end; status 1, with PlistBuddy's words, when the
// file cannot be read or has no such entry. A small program rather than a
// script, since the check asks it on every run. With verb plistbuddy-pause,
// it first writes the file's path to /.sim/record/plistbuddy and waits that
// long before it opens it: the moment between a check's test of a file and
// PlistBuddy's open, held open so that another user's swap of the file
// (for a FIFO, say) lands in it every time.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void pause_if_asked(const char* path)
{
    FILE* config = std::fopen("/.sim/config/plistbuddy-pause", "re");
    if (config == nullptr)
        return;
    char text[32] = "";
    const bool read = std::fgets(text, sizeof text, config) != nullptr;
    std::fclose(config);
    const long milliseconds = read ? std::strtol(text, nullptr, 10) : 0;
    FILE* record = std::fopen("/.sim/record/plistbuddy", "ae");
    if (record != nullptr) {
        std::fprintf(record, "%s\n", path);
        std::fclose(record);
    }
    if (milliseconds > 0)
        usleep(static_cast<useconds_t>(milliseconds) * 1000U);
}

bool read_file(const char* path, std::string& data)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, got);
    std::fclose(file);
    return true;
}

void append_utf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0U | (code >> 6U));
        out += static_cast<char>(0x80U | (code & 0x3FU));
    } else {
        out += static_cast<char>(0xE0U | ((code >> 12U) & 0x0FU));
        out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (code & 0x3FU));
    }
}

// A reference at TEXT[AT] ("&..."): its characters appended to OUT and AT
// moved past it; false where it is none that CoreFoundation knows (CF's
// CFPropertyList.c, parseEntityReference_pl: lt, gt, amp, apos, quot,
// #DDD and #xHHH, a 16-bit value).
bool reference(const std::string& text, size_t& at, std::string& out)
{
    const char* entities[][2] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& entity : entities) {
        if (text.compare(at, std::strlen(entity[0]), entity[0]) == 0) {
            out += entity[1];
            at += std::strlen(entity[0]);
            return true;
        }
    }
    const size_t end = text.find(';', at);
    if (text.compare(at, 2, "&#") != 0 || end == std::string::npos || end <= at + 2)
        return false;
    const bool hex = text[at + 2] == 'x';
    const size_t first = at + (hex ? 3 : 2);
    const std::string digits = text.substr(first, end - first);
    char* stop = nullptr;
    const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
    if (digits.empty() || stop == nullptr || *stop != '\0')
        return false;
    append_utf8(out, code & 0xFFFFU);
    at = end + 1;
    return true;
}

// A string element's text as CoreFoundation's XML parser reads it (CF's
// CFPropertyList.c, parseStringTag): references, and CDATA sections
// (parseCDSect_pl), each appended to the one string.
std::string unescaped(const std::string& text)
{
    const std::string cdata = "<![CDATA[";
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, cdata.size(), cdata) == 0) {
            const size_t end = text.find("]]>", at + cdata.size());
            if (end == std::string::npos)
                return out + text.substr(at);
            out += text.substr(at + cdata.size(), end - at - cdata.size());
            at = end + 3;
        } else if (text[at] != '&' || !reference(text, at, out)) {
            out += text[at++];
        }
    }
    return out;
}

// The XML form: the element after the first <key>KEY</key> of the file (the
// check asks a key that stands in the top dictionary).
bool xml_value(const std::string& data, const std::string& key, std::string& value)
{
    const std::string wanted = "<key>" + key + "</key>";
    size_t at = data.find(wanted);
    if (at == std::string::npos)
        return false;
    at = data.find('<', at + wanted.size());
    if (at == std::string::npos)
        return false;
    if (data.compare(at, 7, "<true/>") == 0 || data.compare(at, 8, "<false/>") == 0) {
        value = data[at + 1] == 't' ? "true" : "false";
        return true;
    }
    const size_t name_end = data.find('>', at);
    if (name_end == std::string::npos)
        return false;
    const std::string name = data.substr(at + 1, name_end - at - 1);
    if (name != "string" && name != "integer" && name != "real")
        return false;
    const size_t close = data.find("</" + name + ">", name_end);
    if (close == std::string::npos)
        return false;
    value = unescaped(data.substr(name_end + 1, close - name_end - 1));
    return true;
}

uint64_t big_endian(const std::string& data, size_t at, size_t size)
{
    uint64_t value = 0;
    for (size_t k = 0; k < size && at + k < data.size(); ++k)
        value = (value << 8) | static_cast<unsigned char>(data[at + k]);
    return value;
}

// A binary plist's layout, from its trailer.
struct binary_layout {
    const std::string* data;
    size_t offset_size;
    size_t ref_size;
    uint64_t offsets;
};

size_t offset_of(const binary_layout& plist, uint64_t object)
{
    return static_cast<size_t>(
        big_endian(*plist.data, static_cast<size_t>(plist.offsets + object * plist.offset_size), plist.offset_size));
}

// The count of an object whose low nibble is 0xF: an integer object follows.
size_t count_at(const std::string& data, size_t& at)
{
    const auto marker = static_cast<unsigned char>(data[at]);
    ++at;
    if ((marker & 0x0FU) != 0x0FU)
        return marker & 0x0FU;
    const size_t size = size_t{1} << (static_cast<unsigned char>(data[at]) & 0x0FU);
    const auto value = static_cast<size_t>(big_endian(data, at + 1, size));
    at += 1 + size;
    return value;
}

bool text_of(const binary_layout& plist, uint64_t object, std::string& out)
{
    const std::string& data = *plist.data;
    size_t at = offset_of(plist, object);
    if (at >= data.size())
        return false;
    const auto marker = static_cast<unsigned char>(data[at]);
    const auto kind = marker >> 4U;
    if (kind == 0x0) {
        if (marker != 0x08 && marker != 0x09)
            return false;
        out = marker == 0x09 ? "true" : "false";
        return true;
    }
    if (kind == 0x1) {
        const size_t size = size_t{1} << (marker & 0x0FU);
        out = std::to_string(big_endian(data, at + 1, size));
        return true;
    }
    if (kind != 0x5) // ASCII strings only: the identifiers are ASCII
        return false;
    const size_t length = count_at(data, at);
    if (at + length > data.size())
        return false;
    out = data.substr(at, length);
    return true;
}

bool value_in(const binary_layout& plist, uint64_t top, const std::string& key, std::string& value)
{
    const std::string& data = *plist.data;
    size_t at = offset_of(plist, top);
    if (at >= data.size() || (static_cast<unsigned char>(data[at]) >> 4U) != 0xD)
        return false;
    const size_t entries = count_at(data, at);
    for (size_t k = 0; k < entries; ++k) {
        std::string name;
        const uint64_t key_ref = big_endian(data, at + k * plist.ref_size, plist.ref_size);
        if (text_of(plist, key_ref, name) && name == key)
            return text_of(plist, big_endian(data, at + (entries + k) * plist.ref_size, plist.ref_size), value);
    }
    return false;
}

bool binary_value(const std::string& data, const std::string& key, std::string& value)
{
    if (data.size() < 40)
        return false;
    const size_t trailer = data.size() - 32;
    const binary_layout plist{&data, static_cast<unsigned char>(data[trailer + 6]),
                              static_cast<unsigned char>(data[trailer + 7]), big_endian(data, trailer + 24, 8)};
    return value_in(plist, big_endian(data, trailer + 16, 8), key, value);
}

} // namespace

int main(int argc, char** argv)
{
    const char* print = "Print :";
    if (argc != 4 || std::strcmp(argv[1], "-c") != 0 || std::strncmp(argv[2], print, std::strlen(print)) != 0) {
        std::fputs("usage: PlistBuddy -c 'Print :KEY' file.plist (the simulated Mac knows no other use)\n", stderr);
        return 1;
    }
    const std::string key = argv[2] + std::strlen(print);
    pause_if_asked(argv[3]);
    std::string data;
    const bool xml = read_file(argv[3], data) && data.compare(0, 8, "bplist00") != 0;
    if (data.empty() || (xml && data.find("<plist") == std::string::npos)) {
        std::fprintf(stderr, "Error Reading File: %s\n", argv[3]);
        return 1;
    }
    std::string value;
    if (!(xml ? xml_value(data, key, value) : binary_value(data, key, value))) {
        std::fprintf(stderr, "Print: Entry, \":%s\", Does Not Exist\n", key.c_str());
        return 1;
    }
    std::printf("%s\n", value.c_str());
    return 0;
}
