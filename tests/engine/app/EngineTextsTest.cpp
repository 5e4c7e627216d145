/*
 * Checks the engine's text table, which is addressed by language number and text id. getEntry()
 * returns a language's own text or null, while getText() uses the language set in SystemUtil and
 * falls back to English where that language has none. The tests cover the fallback, sample rows
 * for each language, the exact set of entries that exist, and ids outside the table.
 */
#include "engine/app/EngineTexts.h"

#include "base/os/SystemUtil.h"
#include "base/string/StringUtilUtf8.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
class EngineTextsTest : public ::testing::Test
{
protected:
    // The language is shared by the whole process, so it goes back to 0, English, for the tests
    // that follow.
    void TearDown() override { SystemUtil::setLanguage(0); }
};

// The English text of id 1, expected when Polish is set because Polish has no entry for it.
const char* const EnglishNoDriver =
    "Error: Your system does not have any GPU driver installed.\nDownload latest GPU driver now?";

TEST_F(EngineTextsTest, LookupFallsBackToEnglish)
{
    struct Case
    {
        int32_t language;
        uint32_t id;
        const char* expected;
    };
    const Case cases[] = {
        {15, 61, "Loading..."}, // Turkish, Romanian and Korean have no caption of their own
        {16, 61, "Loading..."},
        {17, 61, "Loading..."},
        {3, 1, EnglishNoDriver}, // Polish lacks id 1
        {4, 1, "Chyba: Ve vašem systému není nainstalován žádný ovladač GPU.\nStáhnout nyní nejnovější ovladač GPU?"},
        {1, 11, "Rücktaste"},
        {0, 11, "Backspace"},
        {11, 59, "Installing Harvona 20"}, // Dutch lacks 59 and 60
        {12, 60, "Installing Harvona 20 (trophy)"},
        {1, 60, "Installiere Harvona 20 (Trophäe)"},
        {0, 0,
         "Error: Could not init 3D system.\nShader Model 3.0 is required.\n\nPlease install the latest video "
         "drivers.\nDownload latest GPU driver now?"},
        {0, 9, "Error: CRC64 files check failed. Data files are changed.\nPlease reinstall application. Continue "
               "anyway?\n"},
        {0, 63, "Your computer supports better screen resolutions.\n\nClick here to change graphics settings now."},
        {7, 57, "4"},
        {99, 61, "Loading..."}, // a language outside the table reads as English
    };
    for (const Case& c : cases) {
        // getText() takes no language argument, so the language has to be set before each lookup.
        SystemUtil::setLanguage(c.language);
        EXPECT_STREQ(EngineTexts::getText(c.id), c.expected) << c.language << " " << c.id;
    }
    for (int32_t language = 0; language < SystemUtil::NumLanguages; ++language) {
        SystemUtil::setLanguage(language);
        // Among ids 11 to 58 only English and German have texts, so every language but 1 must read
        // the English "Backspace".
        if (language != 1) {
            EXPECT_STREQ(EngineTexts::getText(11), "Backspace") << language;
        }
    }
}

TEST_F(EngineTextsTest, TellingRowsInEveryLanguage)
{
    struct Row
    {
        const char* code;
        const char* savegames;
        const char* question;
        const char* loading; // null: none of its own
    };
    // The position of a row is its language number, so the order matters. The bytes \xC2\xA0 in
    // the French question are a UTF-8 no-break space, which would look like an ordinary one.
    const Row rows[] = {
        {"en", "Savegames", "Delete all savegames?", "Loading..."},
        {"de", "Spielstände", "Alle Spielstände löschen?", "Lade..."},
        {"jp", "セーブゲーム", "セーブゲームをすべて削除しますか？", "読み込んでいます..."},
        {"pl", "Zapisane gry", "Usunąć wszystkie zapisane gry?", "Wczytywanie..."},
        {"cz", "Uložené hry", "Opravdu chcete smazat všechny uložené hry?", "Nahrávám..."},
        {"fr", "Sauvegardes", "Effacer toutes les sauvegardes\xC2\xA0?", "Chargement..."},
        {"es", "Partidas guardadas", "¿Borrar todas las partidas guardadas?", "Cargando..."},
        {"ru", "Сохраненные игры", "Удалить все сохраненные игры?", "Загрузка..."},
        {"it", "Salvataggi", "Vuoi eliminare i salvataggi?", "Caricamento..."},
        {"pt", "Jogos gravados", "Apagar todos os jogos gravados?", "Carregando..."},
        {"hu", "Játékmentések", "Törölsz minden mentést?", "Betöltés..."},
        {"nl", "Savegames", "Alle savegames verwijderen?", "Laden..."},
        {"cs", "保存游戏", "删除所有游戏存档？", "正在加载"},
        {"ct", "遊戲存檔", "刪除所有遊戲存檔？", "正在載入"},
        {"br", "Jogos salvos", "Excluir todos os jogos salvos?", "Carregando..."},
        {"tr", "Kayıtlı oyunlar", "Tüm kayıtlı oyunları sil?", nullptr},
        {"ro", "Salvări", "Vrei să ștergi toate salvările?", nullptr},
        {"kr", "Savegames", "모든 Savegames를 삭제하시겠습니까?", nullptr},
        {"ea", "Partidas guardadas", "¿Borrar todas las partidas guardadas?", "Cargando..."},
    };
    // A language added to SystemUtil stops the build until it has a row here, which also keeps
    // rows[language] within the array.
    static_assert(sizeof(rows) / sizeof(rows[0]) == SystemUtil::NumLanguages);
    for (int32_t language = 0; language < SystemUtil::NumLanguages; ++language) {
        const Row& row = rows[language];
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(SystemUtil::getLanguageCode(language), row.code);
        EXPECT_STREQ(EngineTexts::getEntry(language, 5), row.savegames);
        EXPECT_STREQ(EngineTexts::getEntry(language, 6), row.question);
        // With a null expectation, EXPECT_STREQ passes only if the entry is null too, so these
        // rows prove that there is no text, not an empty one.
        EXPECT_STREQ(EngineTexts::getEntry(language, 61), row.loading);
    }
}

TEST_F(EngineTextsTest, WhichEntriesExist)
{
    // Gaps inside the ranges that the other languages normally fill, as pairs of language and id.
    const std::set<std::pair<int32_t, uint32_t>> missing = {
        {3, 1}, {11, 59}, {11, 60}, {12, 59}, {12, 60}, {15, 59}, {15, 60}, {15, 61},
        {16, 59}, {16, 60}, {16, 61}, {17, 59}, {17, 60}, {17, 61},
    };
    for (int32_t language = 0; language < SystemUtil::NumLanguages; ++language) {
        for (uint32_t id = 0; id < EngineTexts::NumTexts; ++id) {
            // Languages 0 and 1 have every id. The others have ids 0 to 10 and 59 upwards, less
            // the gaps above: {3, 1} is in range but listed, so null is expected, while {3, 11} is
            // out of range and null without being listed.
            const bool full = language <= 1;
            const bool inRange = id <= 10 || id >= 59;
            const bool expected = full || (inRange && missing.count({language, id}) == 0);
            const char* text = EngineTexts::getEntry(language, id);
            // An entry that is present but empty counts as existing; the length check below passes
            // over it.
            EXPECT_EQ(text != nullptr, expected) << language << " " << id;
            // Every text is well-formed UTF-8.
            if (text != nullptr && *text != '\0') {
                EXPECT_GT(StringUtil::utf8Length(text), 0u) << language << " " << id;
            }
        }
    }
    // One below the first language, one past the last of the 19, and one past the last id, 63.
    EXPECT_EQ(EngineTexts::getEntry(-1, 0), nullptr);
    EXPECT_EQ(EngineTexts::getEntry(19, 0), nullptr);
    EXPECT_EQ(EngineTexts::getEntry(0, 64), nullptr);
}

TEST_F(EngineTextsTest, UnknownIdIsAnError)
{
    test::LogCapture log;
    // An unknown id gives an empty string, not null, along with a logged error, so the result can
    // still be used as text.
    EXPECT_STREQ(EngineTexts::getText(64), "");
    EXPECT_STREQ(EngineTexts::getText(0xFFFFFFFFu), "");
    EXPECT_TRUE(log.contains("Error: Engine text 64 does not exist.\n"));
}
} // namespace
