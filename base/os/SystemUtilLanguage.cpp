/*
 * Settles which language is in use and maps its index to a code, a name and back. Unless
 * setLanguage has chosen one, getLanguage takes the system's: getPreferredLanguages turns the
 * locale environment variables into tags, and findSystemLanguage matches these against a table of
 * fragments. Both answers are kept in globals after the first call, so later changes to the
 * environment go unseen.
 */
#include "base/os/SystemUtil.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
struct Language
{
    const char* code;
    const char* name;
};

// The position is the language index that g_detection and callers use, so the order must not
// change. Codes must be lower case because getLanguageIndex lowers only the caller's text.
const Language g_languages[SystemUtil::NumLanguages] = {
    {"en", "English"},    {"de", "Deutsch"},
    {"jp", "Japanese"},   {"pl", "Polski"},
    {"cz", "Czech"},      {"fr", "French"},
    {"es", "Spanish"},    {"ru", "Russian"},
    {"it", "Italiano"},   {"pt", "Portuguese"},
    {"hu", "Hungarian"},  {"nl", "Dutch"},
    {"cs", "Chinese Simplified"}, {"ct", "Chinese Traditional"},
    {"br", "Brazilian Portuguese"}, {"tr", "Turkish"},
    {"ro", "Romanian"},   {"kr", "Korean"},
    {"ea", "Spanish LA"},
};

// Searched for anywhere in a tag, in this order; the first found decides.
const struct
{
    const char* part;
    int32_t index;
} g_detection[] = {{"de", 1}, {"en", 0}, {"ja", 2}, {"pl", 3}, {"cz", 4}, {"fr", 5},
                   {"es", 6}, {"ru", 7}, {"it", 8}, {"pt", 9}, {"hu", 10}, {"zh", 12}};

bool g_systemLanguageDetected = false;
int32_t g_systemLanguage = 0;
bool g_languageSelected = false;
int32_t g_language = 0;

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "fr_CA.UTF-8@euro" -> "fr-CA"; "C" and "POSIX" name no language.
std::string localeToTag(const std::string& locale)
{
    // The cut comes before the comparison below, so "C.UTF-8" also becomes "C" and yields no tag.
    std::string tag = locale.substr(0, locale.find_first_of(".@"));
    for (char& c : tag)
        if (c == '_')
            c = '-';
    if (tag == "C" || tag == "POSIX")
        return "";
    return tag;
}

void addTag(std::vector<std::string>& out, const std::string& tag)
{
    if (tag.empty())
        return;
    for (const std::string& t : out)
        if (t == tag)
            return;
    out.push_back(tag);
}

bool validIndex(int32_t index)
{
    if (index >= 0 && index < SystemUtil::NumLanguages)
        return true;
    LogManager::getInstance().printError("Error: language index %d is out of range\n", index);
    return false;
}
} // namespace

// The order of the tags outranks the order of the table: {"ko-KR", "fr-CA"} finds nothing for the
// first tag and gives 5 for the second. The search is case-sensitive, so the region in "en-DE"
// does not match "de". Without a match the answer is 0, English.
int32_t SystemUtil::findSystemLanguage(const std::vector<std::string>& preferred)
{
    for (const std::string& tag : preferred) {
        // The system hands tags over as UTF-8 in a 64-byte buffer; longer ones are skipped.
        if (tag.size() < 2 || tag.size() >= 64)
            continue;
        if (tag.size() > 2 && isAsciiAlnum(tag[2]))
            continue; // a three-letter language such as "yue"
        for (const auto& d : g_detection)
            if (tag.find(d.part) != std::string::npos)
                return d.index;
    }
    return 0;
}

void SystemUtil::getPreferredLanguages(std::vector<std::string>& out)
{
    out.clear();
    if (const char* list = getenv("LANGUAGE")) {
        std::string entries(list);
        size_t begin = 0;
        while (begin <= entries.size()) {
            // For the last entry find gives npos, which min turns into the length: "de:en" has
            // ends 2 and 5, and begin = 6 then stops the loop. Empty entries are dropped by
            // addTag.
            const size_t end = std::min(entries.find(':', begin), entries.size());
            addTag(out, localeToTag(entries.substr(begin, end - begin)));
            begin = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        // The first variable that is set and not empty decides, even when it is "C" and adds no
        // tag.
        if (value != nullptr && value[0] != '\0') {
            addTag(out, localeToTag(value));
            break;
        }
    }
}

int32_t SystemUtil::getSystemLanguage()
{
    if (!g_systemLanguageDetected) {
        std::vector<std::string> preferred;
        getPreferredLanguages(preferred);
        g_systemLanguage = findSystemLanguage(preferred);
        g_systemLanguageDetected = true;
    }
    return g_systemLanguage;
}

int32_t SystemUtil::getLanguage()
{
    if (!g_languageSelected) {
        g_language = getSystemLanguage();
        g_languageSelected = true;
    }
    return g_language;
}

void SystemUtil::setLanguage(int32_t index)
{
    g_language = index;
    g_languageSelected = true;
}

const char* SystemUtil::getLanguageCode(int32_t index)
{
    return validIndex(index) ? g_languages[index].code : "";
}

const char* SystemUtil::getLanguageName(int32_t index)
{
    return validIndex(index) ? g_languages[index].name : "";
}

bool SystemUtil::getLanguageIndex(const char* code, int32_t& out)
{
    if (code == nullptr)
        return false;
    for (int32_t i = 0; i < NumLanguages; ++i) {
        const char* own = g_languages[i].code;
        size_t k = 0;
        // A shorter code stops here at its terminator, so nothing past it is read. "DE" matches
        // "de" in full and gives 1; "deu" has its "u" left over and fails.
        while (own[k] != '\0' && asciiLower(code[k]) == own[k])
            ++k;
        if (own[k] == '\0' && code[k] == '\0') {
            out = i;
            return true;
        }
    }
    return false;
}
