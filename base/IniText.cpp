#include "IniText.h"

#include <QFile>

#include <vector>

namespace {

// One line of decoded text; a quote the reader strips is kept as a mark, since a value may begin
// right after it.
struct Decoded {
    char16_t ch;
    bool escaped;
};

const char16_t QUOTE_MARK = 0xFFFF;

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the line that starts at `at`; `at` ends past it. As for the reader, a line goes on past
// a line break inside quotes and past an escaped one, and ends at a comment (';' outside quotes).
std::vector<Decoded> decodeLine(const QByteArray& text, qsizetype& at)
{
    std::vector<Decoded> line;
    const qsizetype size = text.size();
    bool quoted = false;
    while (at < size) {
        const char c = text[at++];
        if ((c == '\n' || c == '\r') && !quoted)
            break;
        if (c == ';' && !quoted) {
            while (at < size && text[at] != '\n' && text[at] != '\r')
                ++at;
            break;
        }
        if (c == '"') {
            quoted = !quoted;
            line.push_back({QUOTE_MARK, false});
            continue;
        }
        if (c != '\\') {
            // Bytes of a multi-byte character: none is '@' or a separator, which is all that counts.
            line.push_back({char16_t((unsigned char)c), false});
            continue;
        }
        if (at == size)
            break;
        const char e = text[at++];
        if (e == '\n' || e == '\r') {
            if (e == '\r' && at < size && text[at] == '\n')
                ++at;
            continue;
        }
        // The reader keeps 16 bits of a code, so "\x10040" is an '@' as much as "\x40".
        if (e == 'x') {
            unsigned code = 0;
            for (int digit; at < size && (digit = hexValue(text[at])) >= 0; ++at)
                code = (code * 16 + digit) & 0xFFFF;
            line.push_back({char16_t(code), true});
        } else if (isOctal(e)) {
            unsigned code = e - '0';
            for (; at < size && isOctal(text[at]); ++at)
                code = (code * 8 + (text[at] - '0')) & 0xFFFF;
            line.push_back({char16_t(code), true});
        } else {
            static const char simple[] = "abfnrtv\"'?\\";
            static const char16_t meaning[] = u"\a\b\f\n\r\t\v\"'?\\";
            for (int k = 0; simple[k]; ++k)
                if (simple[k] == e)
                    line.push_back({meaning[k], true});
            // Any other escape the reader drops, both characters.
        }
    }
    return line;
}

// Whether the characters from `from` spell the marker, quotes skipped.
bool spells(const std::vector<Decoded>& line, size_t from, const char* marker)
{
    for (size_t k = from; *marker; ++k) {
        if (k == line.size())
            return false;
        if (line[k].ch == QUOTE_MARK && !line[k].escaped)
            continue;
        if (line[k].ch != char16_t((unsigned char)*marker++))
            return false;
    }
    return true;
}

} // namespace

bool iniTextStoresObjects(const QByteArray& text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        const std::vector<Decoded> line = decodeLine(text, at);
        bool quoted = false;
        bool valueMayStart = true;
        for (size_t k = 0; k < line.size(); ++k) {
            const Decoded d = line[k];
            if (d.ch == QUOTE_MARK && !d.escaped) {
                quoted = !quoted;
                valueMayStart = true;
                continue;
            }
            if (d.ch == '@' && valueMayStart && (spells(line, k, "@Variant(") || spells(line, k, "@DateTime(")))
                return true;
            if (quoted)
                valueMayStart = false;
            else if (!d.escaped && (d.ch == ',' || d.ch == '='))
                valueMayStart = true;
            else if (d.ch > ' ')
                valueMayStart = false;
        }
    }
    return false;
}

bool iniFileStoresObjects(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return iniTextStoresObjects(file.readAll());
}
