/*
 * Holds a compile-time table of short engine texts, one row of 64 string pointers per language,
 * and looks a text up by language index and id. English and German are written out in full; the
 * other languages are written as two short runs, which expand() spreads over a full row, leaving
 * null where nothing was given. A lookup goes from getText() through getEntry() to the table, and
 * a null coming back makes getText() use the English row. Position alone gives an entry its id and
 * a row its language, so neither order may change by itself.
 */
#include "engine/app/EngineTexts.h"

#include "base/log/LogManager.h"
#include "base/os/SystemUtil.h"

#include <array>

namespace
{
using Row = std::array<const char*, EngineTexts::NumTexts>;

// English and German carry every text, keyboard keys and mouse buttons included.
constexpr Row English = {
    "Error: Could not init 3D system.\nShader Model 3.0 is required.\n\nPlease install the latest video "
    "drivers.\nDownload latest GPU driver now?",
    "Error: Your system does not have any GPU driver installed.\nDownload latest GPU driver now?",
    "Error",
    "",
    "",
    "Savegames",
    "Delete all savegames?",
    "Application Restart",
    "Automatic restart is not possible. Please start the application again manually.",
    "Error: CRC64 files check failed. Data files are changed.\nPlease reinstall application. Continue anyway?\n",
    "Harvona 20",
    "Backspace", "Tab", "Clear", "Enter", "Pause", "Escape", "Space", "Delete", "Numpad", "Numpad Enter",
    "Up", "Down", "Right", "Left", "Insert", "Home", "End", "Page Up", "Page Down", "Num Lock", "Caps Lock",
    "Scroll Lock", "Right Shift", "Left Shift", "Right Ctrl", "Left Ctrl", "Right Alt", "Left Alt",
    "Right Meta", "Left Meta", "Right Win", "Left Win", "Alt Gr.", "Compose", "Help", "Print", "Sys Req",
    "Break", "Menu", "Power", "Undo",
    "Left", "Middle", "Right", "Wheel Up", "Wheel Down", "4", "5",
    "Installing Harvona 20",
    "Installing Harvona 20 (trophy)",
    "Loading...",
    "Adjust Graphics Options",
    "Your computer supports better screen resolutions.\n\nClick here to change graphics settings now.",
};

// Entries match English purely by position, so the same word can stand at two ids: "Links" is a
// key at 24 and a mouse button at 52. Neighbouring literals without a comma join into one text,
// which is how long messages are split. A comma lost between two texts would move the later ones
// down an id and leave the last entry null, without a compile error.
constexpr Row German = {
    "Fehler: Das 3D-System konnte nicht initialisiert werden.\nShader Model 3.0 wird benötigt.\n\nBitte "
    "installiere die neuesten Grafiktreiber.\nJetzt den neuesten GPU-Treiber herunterladen?",
    "Fehler: Auf deinem System ist kein GPU-Treiber installiert.\nJetzt den neuesten GPU-Treiber herunterladen?",
    "Fehler",
    "",
    "",
    "Spielstände",
    "Alle Spielstände löschen?",
    "Anwendung neu starten",
    "Ein automatischer Neustart ist nicht möglich. Bitte starte die Anwendung manuell neu.",
    "Fehler: Die CRC64-Dateiprüfung ist fehlgeschlagen. Die Datendateien wurden verändert.\nBitte installiere "
    "die Anwendung neu. Trotzdem fortfahren?\n",
    "Harvona 20",
    "Rücktaste", "Tab", "Löschen", "Eingabe", "Pause", "Esc", "Leertaste", "Entf", "Ziffernblock",
    "Ziffernblock Eingabe", "Hoch", "Runter", "Rechts", "Links", "Einfg", "Pos1", "Ende", "Bild auf",
    "Bild ab", "Num", "Feststelltaste", "Rollen", "Umschalt rechts", "Umschalt links", "Strg rechts",
    "Strg links", "Alt rechts", "Alt links", "Meta rechts", "Meta links", "Win rechts", "Win links", "Alt Gr",
    "Compose", "Hilfe", "Druck", "S-Abf", "Untbr", "Menü", "Ein/Aus", "Rückgängig",
    "Links", "Mitte", "Rechts", "Mausrad hoch", "Mausrad runter", "4", "5",
    "Installiere Harvona 20",
    "Installiere Harvona 20 (Trophäe)",
    "Lade...",
    "Grafikoptionen anpassen",
    "Dein Computer unterstützt bessere Bildschirmauflösungen.\n\nKlicke hier, um die Grafikeinstellungen jetzt "
    "zu ändern.",
};

// The other languages have ids 0 to 10 and, where present, 59 to 63.
constexpr uint32_t FirstLateId = 59;
// A row without the 48 key and button names of ids 11 to 58. It is only input for expand(); the
// table itself holds full rows.
struct PartialRow
{
    // Ids 0 to 10, where the index is the id. Too many texts fail to compile, while ones missing
    // at the end become null and fall back to English.
    std::array<const char*, 11> early;
    // Ids 59 to 63, so index 2 is id 61, the loading caption.
    std::array<const char*, 5> late;
};

// Language 2. Both runs are complete, so only ids 11 to 58 come from English: id 14 gives "Enter".
// Some messages are cut inside a word to fit the source line; the pieces join without a space.
constexpr PartialRow Japanese = {
    {"エラー: 3Dシステムを初期化できませんでした。\nシェーダーモデル3.0が必要です。\n\n最新のビデオドライバーをインストール"
     "してください。\n最新のGPUドライバーを今すぐダウンロードしますか？",
     "エラー: GPUドライバーがインストールされていません。\n最新のGPUドライバーを今すぐダウンロードしますか？", "エラー", "",
     "", "セーブゲーム", "セーブゲームをすべて削除しますか？", "アプリケーションの再起動",
     "自動的に再起動できません。アプリケーションを手動で再起動してください。",
     "エラー: CRC64ファイルチェックに失敗しました。データファイルが変更されています。\nアプリケーションを再インストールしてく"
     "ださい。続行しますか？\n",
     "Harvona 20"},
    {"Harvona 20 をインストール中", "Harvona 20 (トロフィー) をインストール中", "読み込んでいます...",
     "グラフィックオプションの調整",
     "お使いのコンピューターはより高い画面解像度に対応しています。\n\nここをクリックしてグラフィック設定を今すぐ変更してくださ"
     "い。"},
};

// Language 3. The null holds the place of id 1, which is then shown in English. Leaving it out
// would move "Błąd" from id 2 to id 1 and the rest of this run down with it.
constexpr PartialRow Polish = {
    {"Błąd: Nie można zainicjować systemu 3D.\nWymagany jest Shader Model 3.0.\n\nZainstaluj najnowsze "
     "sterowniki karty graficznej.\nPobrać teraz najnowszy sterownik GPU?",
     nullptr, "Błąd", "", "", "Zapisane gry", "Usunąć wszystkie zapisane gry?", "Ponowne uruchomienie aplikacji",
     "Automatyczne ponowne uruchomienie nie jest możliwe. Uruchom aplikację ponownie ręcznie.",
     "Błąd: Sprawdzanie plików CRC64 nie powiodło się. Pliki danych zostały zmienione.\nZainstaluj aplikację "
     "ponownie. Kontynuować mimo to?\n",
     "Harvona 20"},
    {"Instalowanie Harvona 20", "Instalowanie Harvona 20 (trofeum)", "Wczytywanie...", "Dostosuj opcje grafiki",
     "Twój komputer obsługuje lepsze rozdzielczości ekranu.\n\nKliknij tutaj, aby zmienić ustawienia grafiki."},
};

// Language 4. Indexes 5 and 6 are the savegame title and question, which callers reach through
// SavegamesTitle and DeleteSavegamesQuestion, so they must keep these places.
constexpr PartialRow Czech = {
    {"Chyba: Nelze inicializovat 3D systém.\nJe vyžadován Shader Model 3.0.\n\nNainstalujte prosím nejnovější "
     "ovladače grafické karty.\nStáhnout nyní nejnovější ovladač GPU?",
     "Chyba: Ve vašem systému není nainstalován žádný ovladač GPU.\nStáhnout nyní nejnovější ovladač GPU?", "Chyba",
     "", "", "Uložené hry", "Opravdu chcete smazat všechny uložené hry?", "Restart aplikace",
     "Automatický restart není možný. Spusťte prosím aplikaci znovu ručně.",
     "Chyba: Kontrola souborů CRC64 selhala. Datové soubory byly změněny.\nPřeinstalujte prosím aplikaci. "
     "Přesto pokračovat?\n",
     "Harvona 20"},
    {"Instaluji Harvona 20", "Instaluji Harvona 20 (trofej)", "Nahrávám...", "Upravit nastavení grafiky",
     "Váš počítač podporuje lepší rozlišení obrazovky.\n\nKlikněte sem a změňte nastavení grafiky."},
};

// French sets a no-break space before '?' and ':'.
constexpr PartialRow French = {
    {"Erreur\u00A0: impossible d'initialiser le système 3D.\nLe Shader Model 3.0 est requis.\n\nVeuillez "
     "installer les derniers pilotes vidéo.\nTélécharger le dernier pilote GPU maintenant\u00A0?",
     "Erreur\u00A0: aucun pilote GPU n'est installé sur votre système.\nTélécharger le dernier pilote GPU "
     "maintenant\u00A0?",
     "Erreur", "", "", "Sauvegardes", "Effacer toutes les sauvegardes\u00A0?", "Redémarrage de l'application",
     "Le redémarrage automatique est impossible. Veuillez relancer l'application manuellement.",
     "Erreur\u00A0: la vérification CRC64 des fichiers a échoué. Les fichiers de données ont été "
     "modifiés.\nVeuillez réinstaller l'application. Continuer quand même\u00A0?\n",
     "Harvona 20"},
    {"Installation de Harvona 20", "Installation de Harvona 20 (trophée)", "Chargement...",
     "Régler les options graphiques",
     "Votre ordinateur prend en charge de meilleures résolutions d'écran.\n\nCliquez ici pour modifier les "
     "paramètres graphiques."},
};

// Language 6. The Latin American row at 18 has its own wording and neither falls back to the
// other, so a change of meaning has to be made in both.
constexpr PartialRow Spanish = {
    {"Error: no se pudo iniciar el sistema 3D.\nSe requiere Shader Model 3.0.\n\nInstala los controladores de "
     "vídeo más recientes.\n¿Descargar ahora el controlador de GPU más reciente?",
     "Error: tu sistema no tiene ningún controlador de GPU instalado.\n¿Descargar ahora el controlador de GPU "
     "más reciente?",
     "Error", "", "", "Partidas guardadas", "¿Borrar todas las partidas guardadas?", "Reinicio de la aplicación",
     "No es posible reiniciar automáticamente. Vuelve a iniciar la aplicación manualmente.",
     "Error: falló la comprobación CRC64 de los archivos. Los archivos de datos han cambiado.\nReinstala la "
     "aplicación. ¿Continuar de todos modos?\n",
     "Harvona 20"},
    {"Instalando Harvona 20", "Instalando Harvona 20 (trofeo)", "Cargando...", "Ajustar opciones gráficas",
     "Tu ordenador admite mejores resoluciones de pantalla.\n\nHaz clic aquí para cambiar ahora la "
     "configuración gráfica."},
};

// Language 7. The line breaks belong to the text and follow the English ones: id 0 has a single
// break, an empty line and another single break.
constexpr PartialRow Russian = {
    {"Ошибка: не удалось инициализировать 3D-систему.\nТребуется Shader Model 3.0.\n\nУстановите последние "
     "версии видеодрайверов.\nЗагрузить последний драйвер GPU сейчас?",
     "Ошибка: в системе не установлен драйвер GPU.\nЗагрузить последний драйвер GPU сейчас?", "Ошибка", "", "",
     "Сохраненные игры", "Удалить все сохраненные игры?", "Перезапуск приложения",
     "Автоматический перезапуск невозможен. Запустите приложение снова вручную.",
     "Ошибка: проверка файлов CRC64 не пройдена. Файлы данных изменены.\nПереустановите приложение. Всё равно "
     "продолжить?\n",
     "Harvona 20"},
    {"Установка Harvona 20", "Установка Harvona 20 (трофей)", "Загрузка...", "Настроить параметры графики",
     "Ваш компьютер поддерживает более высокое разрешение экрана.\n\nНажмите здесь, чтобы изменить настройки "
     "графики."},
};

// Language 8. Id 62 comes from late[3], "Regola le opzioni grafiche"; id 11 lies between the runs
// and gives the English "Backspace".
constexpr PartialRow Italian = {
    {"Errore: impossibile inizializzare il sistema 3D.\nÈ richiesto lo Shader Model 3.0.\n\nInstalla i driver "
     "video più recenti.\nScaricare ora il driver GPU più recente?",
     "Errore: nel sistema non è installato alcun driver GPU.\nScaricare ora il driver GPU più recente?", "Errore",
     "", "", "Salvataggi", "Vuoi eliminare i salvataggi?", "Riavvio dell'applicazione",
     "Il riavvio automatico non è possibile. Riavvia l'applicazione manualmente.",
     "Errore: controllo CRC64 dei file non riuscito. I file di dati sono stati modificati.\nReinstalla "
     "l'applicazione. Continuare comunque?\n",
     "Harvona 20"},
    {"Installazione di Harvona 20", "Installazione di Harvona 20 (trofeo)", "Caricamento...",
     "Regola le opzioni grafiche",
     "Il tuo computer supporta risoluzioni dello schermo migliori.\n\nFai clic qui per modificare ora le "
     "impostazioni grafiche."},
};

// Language 9, with European wording such as "ficheiros" where the Brazilian row at 14 has
// "arquivos".
constexpr PartialRow Portuguese = {
    {"Erro: não foi possível iniciar o sistema 3D.\nÉ necessário o Shader Model 3.0.\n\nInstale os "
     "controladores de vídeo mais recentes.\nTransferir agora o controlador de GPU mais recente?",
     "Erro: o seu sistema não tem nenhum controlador de GPU instalado.\nTransferir agora o controlador de GPU "
     "mais recente?",
     "Erro", "", "", "Jogos gravados", "Apagar todos os jogos gravados?", "Reinício da aplicação",
     "Não é possível reiniciar automaticamente. Inicie novamente a aplicação manualmente.",
     "Erro: a verificação CRC64 dos ficheiros falhou. Os ficheiros de dados foram alterados.\nReinstale a "
     "aplicação. Continuar mesmo assim?\n",
     "Harvona 20"},
    {"A instalar Harvona 20", "A instalar Harvona 20 (troféu)", "Carregando...", "Ajustar opções gráficas",
     "O seu computador suporta melhores resoluções de ecrã.\n\nClique aqui para alterar agora as definições "
     "gráficas."},
};

// Language 10. The product name comes first in ids 59 and 60, so these texts work only as whole
// phrases, not as a prefix joined to a name. A new product name has to be entered at ids 10, 59
// and 60 of the rows that set them.
constexpr PartialRow Hungarian = {
    {"Hiba: a 3D rendszer nem indítható el.\nShader Model 3.0 szükséges.\n\nTelepítsd a legújabb "
     "videokártya-illesztőprogramokat.\nLetöltöd most a legújabb GPU-illesztőprogramot?",
     "Hiba: a rendszeren nincs telepítve GPU-illesztőprogram.\nLetöltöd most a legújabb GPU-illesztőprogramot?",
     "Hiba", "", "", "Játékmentések", "Törölsz minden mentést?", "Alkalmazás újraindítása",
     "Az automatikus újraindítás nem lehetséges. Indítsd újra az alkalmazást kézzel.",
     "Hiba: a CRC64 fájlellenőrzés sikertelen. Az adatfájlok megváltoztak.\nTelepítsd újra az alkalmazást. "
     "Folytatod mégis?\n",
     "Harvona 20"},
    {"Harvona 20 telepítése", "Harvona 20 (trófea) telepítése", "Betöltés...", "Grafikai beállítások módosítása",
     "A számítógéped jobb képernyőfelbontásokat is támogat.\n\nKattints ide a grafikai beállítások "
     "módosításához."},
};

// Language 11. The two nulls are ids 59 and 60, shown in English, and they keep "Laden..." at id
// 61. "Savegames" is an entry of this row although it reads like the English one, so getEntry()
// returns it and not null.
constexpr PartialRow Dutch = {
    {"Fout: kan het 3D-systeem niet initialiseren.\nShader Model 3.0 is vereist.\n\nInstalleer de nieuwste "
     "videostuurprogramma's.\nNu het nieuwste GPU-stuurprogramma downloaden?",
     "Fout: er is geen GPU-stuurprogramma op je systeem geïnstalleerd.\nNu het nieuwste GPU-stuurprogramma "
     "downloaden?",
     "Fout", "", "", "Savegames", "Alle savegames verwijderen?", "Applicatie herstarten",
     "Automatisch herstarten is niet mogelijk. Start de applicatie handmatig opnieuw.",
     "Fout: CRC64-bestandscontrole mislukt. Gegevensbestanden zijn gewijzigd.\nInstalleer de applicatie "
     "opnieuw. Toch doorgaan?\n",
     "Harvona 20"},
    {nullptr, nullptr, "Laden...", "Grafische opties aanpassen",
     "Je computer ondersteunt betere schermresoluties.\n\nKlik hier om de grafische instellingen nu te "
     "wijzigen."},
};

// Language 12. Ids 59 and 60 come from English although the Traditional Chinese row has both: the
// fallback has a single step and knows no related languages.
constexpr PartialRow ChineseSimplified = {
    {"错误：无法初始化3D系统。\n需要Shader Model 3.0。\n\n请安装最新的显卡驱动程序。\n现在下载最新的GPU驱动程序吗？",
     "错误：您的系统未安装任何GPU驱动程序。\n现在下载最新的GPU驱动程序吗？", "错误", "", "", "保存游戏",
     "删除所有游戏存档？", "重新启动应用程序", "无法自动重新启动。请手动重新启动应用程序。",
     "错误：CRC64文件检查失败。数据文件已被更改。\n请重新安装应用程序。仍要继续吗？\n", "Harvona 20"},
    {nullptr, nullptr, "正在加载", "调整图形选项", "您的电脑支持更高的屏幕分辨率。\n\n点击此处立即更改图形设置。"},
};

// Language 13. Colons and brackets are full-width here, so a search for the ASCII ones does not
// find them in these messages.
constexpr PartialRow ChineseTraditional = {
    {"錯誤：無法初始化3D系統。\n需要Shader Model 3.0。\n\n請安裝最新的顯示卡驅動程式。\n現在下載最新的GPU驅動程式嗎？",
     "錯誤：您的系統未安裝任何GPU驅動程式。\n現在下載最新的GPU驅動程式嗎？", "錯誤", "", "", "遊戲存檔",
     "刪除所有遊戲存檔？", "重新啟動應用程式", "無法自動重新啟動。請手動重新啟動應用程式。",
     "錯誤：CRC64檔案檢查失敗。資料檔案已被變更。\n請重新安裝應用程式。仍要繼續嗎？\n", "Harvona 20"},
    {"正在安裝 Harvona 20", "正在安裝 Harvona 20（獎盃）", "正在載入", "調整圖形選項",
     "您的電腦支援更高的螢幕解析度。\n\n按一下這裡立即變更圖形設定。"},
};

// Language 14. Some texts equal the Portuguese ones at 9, such as "Carregando...", but each row
// has its own entry, and correcting one leaves the other as it was.
constexpr PartialRow Brazilian = {
    {"Erro: não foi possível iniciar o sistema 3D.\nO Shader Model 3.0 é necessário.\n\nInstale os drivers de "
     "vídeo mais recentes.\nBaixar agora o driver de GPU mais recente?",
     "Erro: seu sistema não tem nenhum driver de GPU instalado.\nBaixar agora o driver de GPU mais recente?",
     "Erro", "", "", "Jogos salvos", "Excluir todos os jogos salvos?", "Reinício do aplicativo",
     "Não é possível reiniciar automaticamente. Inicie o aplicativo novamente manualmente.",
     "Erro: a verificação CRC64 dos arquivos falhou. Os arquivos de dados foram alterados.\nReinstale o "
     "aplicativo. Continuar mesmo assim?\n",
     "Harvona 20"},
    {"Instalando Harvona 20", "Instalando Harvona 20 (troféu)", "Carregando...", "Ajustar opções gráficas",
     "Seu computador suporta resoluções de tela melhores.\n\nClique aqui para alterar as configurações "
     "gráficas agora."},
};

// Language 15. Three nulls open the second run, so the loading caption falls back too: getText(61)
// finds null here and returns "Loading...".
constexpr PartialRow Turkish = {
    {"Hata: 3D sistemi başlatılamadı.\nShader Model 3.0 gereklidir.\n\nLütfen en son ekran kartı sürücülerini "
     "yükleyin.\nEn son GPU sürücüsü şimdi indirilsin mi?",
     "Hata: Sisteminizde yüklü bir GPU sürücüsü yok.\nEn son GPU sürücüsü şimdi indirilsin mi?", "Hata", "", "",
     "Kayıtlı oyunlar", "Tüm kayıtlı oyunları sil?", "Uygulamayı yeniden başlat",
     "Otomatik yeniden başlatma mümkün değil. Lütfen uygulamayı el ile yeniden başlatın.",
     "Hata: CRC64 dosya denetimi başarısız. Veri dosyaları değiştirilmiş.\nLütfen uygulamayı yeniden yükleyin. "
     "Yine de devam edilsin mi?\n",
     "Harvona 20"},
    {nullptr, nullptr, nullptr, "Grafik seçeneklerini ayarla",
     "Bilgisayarınız daha iyi ekran çözünürlüklerini destekliyor.\n\nGrafik ayarlarını şimdi değiştirmek için "
     "buraya tıklayın."},
};

// Language 16, with the same gaps as Turkish. To fill one, replace the null with a text in the
// same place; the lookup code needs no change.
constexpr PartialRow Romanian = {
    {"Eroare: sistemul 3D nu a putut fi inițializat.\nEste necesar Shader Model 3.0.\n\nInstalează cele mai noi "
     "drivere video.\nDescarci acum cel mai nou driver GPU?",
     "Eroare: sistemul tău nu are instalat niciun driver GPU.\nDescarci acum cel mai nou driver GPU?", "Eroare",
     "", "", "Salvări", "Vrei să ștergi toate salvările?", "Repornirea aplicației",
     "Repornirea automată nu este posibilă. Pornește din nou aplicația manual.",
     "Eroare: verificarea CRC64 a fișierelor a eșuat. Fișierele de date au fost modificate.\nReinstalează "
     "aplicația. Continui oricum?\n",
     "Harvona 20"},
    {nullptr, nullptr, nullptr, "Ajustează opțiunile grafice",
     "Calculatorul tău acceptă rezoluții de ecran mai bune.\n\nFă clic aici pentru a modifica acum setările "
     "grafice."},
};

// Language 17. "Savegames" at id 5 is set in Latin letters, as in the question at id 6, and is not
// a fallback. Ids 59 to 61 are.
constexpr PartialRow Korean = {
    {"오류: 3D 시스템을 초기화할 수 없습니다.\nShader Model 3.0이 필요합니다.\n\n최신 비디오 드라이버를 설치하십시오.\n"
     "지금 최신 GPU 드라이버를 다운로드하시겠습니까?",
     "오류: 시스템에 GPU 드라이버가 설치되어 있지 않습니다.\n지금 최신 GPU 드라이버를 다운로드하시겠습니까?", "오류", "",
     "", "Savegames", "모든 Savegames를 삭제하시겠습니까?", "애플리케이션 재시작",
     "자동으로 재시작할 수 없습니다. 애플리케이션을 직접 다시 시작하십시오.",
     "오류: CRC64 파일 검사에 실패했습니다. 데이터 파일이 변경되었습니다.\n애플리케이션을 다시 설치하십시오. 그래도 "
     "계속하시겠습니까?\n",
     "Harvona 20"},
    {nullptr, nullptr, nullptr, "그래픽 옵션 조정",
     "컴퓨터가 더 높은 화면 해상도를 지원합니다.\n\n여기를 클릭하여 지금 그래픽 설정을 변경하십시오."},
};

// Language 18, the last row. If NumLanguages grew without a new row, the table would still
// compile, and the added language would be all nulls and appear in English throughout.
constexpr PartialRow SpanishLatinAmerica = {
    {"Error: no se pudo iniciar el sistema 3D.\nSe requiere Shader Model 3.0.\n\nInstala los controladores de "
     "video más recientes.\n¿Descargar ahora el controlador de GPU más reciente?",
     "Error: tu sistema no tiene ningún controlador de GPU instalado.\n¿Descargar ahora el controlador de GPU "
     "más reciente?",
     "Error", "", "", "Partidas guardadas", "¿Borrar todas las partidas guardadas?", "Reinicio de la aplicación",
     "No es posible reiniciar automáticamente. Vuelve a iniciar la aplicación manualmente.",
     "Error: falló la verificación CRC64 de los archivos. Los archivos de datos cambiaron.\nReinstala la "
     "aplicación. ¿Continuar de todos modos?\n",
     "Harvona 20"},
    {"Instalando Harvona 20", "Instalando Harvona 20 (trofeo)", "Cargando...", "Ajustar opciones gráficas",
     "Tu computadora admite mejores resoluciones de pantalla.\n\nHaz clic aquí para cambiar ahora la "
     "configuración gráfica."},
};

// Runs at compile time, as its results initialise the constexpr table. For Dutch, early[0] to
// early[10] go to ids 0 to 10 and late[0] to late[4] to ids 59 to 63. Nulls are copied as they
// are, so a gap inside a run and an id between the runs look the same to getEntry().
constexpr Row expand(const PartialRow& partial)
{
    // The empty braces set all 64 pointers to null. Ids 11 to 58 are not written below, and
    // getText() relies on finding null there.
    Row row{};
    for (uint32_t i = 0; i < partial.early.size(); ++i)
        row[i] = partial.early[i];
    // The last pass writes 59 + 4 = 63, the final slot. A longer run or a higher FirstLateId would
    // index past the end, which cannot compile in a constant expression.
    for (uint32_t i = 0; i < partial.late.size(); ++i)
        row[FirstLateId + i] = partial.late[i];
    return row;
}

// Row-major by engine language index: the row of language n is its 64 entries.
constexpr std::array<Row, SystemUtil::NumLanguages> Table = {
    English, German, expand(Japanese), expand(Polish), expand(Czech), expand(French), expand(Spanish),
    expand(Russian), expand(Italian), expand(Portuguese), expand(Hungarian), expand(Dutch),
    expand(ChineseSimplified), expand(ChineseTraditional), expand(Brazilian), expand(Turkish), expand(Romanian),
    expand(Korean), expand(SpanishLatinAmerica),
};
} // namespace

namespace EngineTexts
{
// Null means either a bad argument or a gap in the row; a caller who must tell them apart has to
// check the ranges first. getEntry(15, 61) is null although English has that text.
const char* getEntry(int32_t language, uint32_t id)
{
    // A negative language must be refused before the cast below, which would turn it into a huge
    // index. The id is unsigned and needs only the upper test: 63 passes, 64 does not.
    if (language < 0 || language >= SystemUtil::NumLanguages || id >= NumTexts)
        return nullptr;
    // The entry points to a string literal, so the caller must not free it.
    return Table[static_cast<uint32_t>(language)][id];
}

// The result is never null, so callers can use it without a check. With Polish current, id 2 gives
// "Błąd", while id 1 finds null and gives the English message.
const char* getText(uint32_t id)
{
    // This cannot be left to getEntry(): its null for a bad id would lead to English[id] below,
    // past the end of the row.
    if (id >= NumTexts) {
        LogManager::getInstance().printError("Error: Engine text %u does not exist.\n", id);
        return "";
    }
    // The language is asked for at each call, so results are not tied to an earlier setting. An
    // index outside the table also gives null and ends in English.
    const char* text = getEntry(SystemUtil::getLanguage(), id);
    // The English row has no null entry, so the fallback needs no further test.
    return text != nullptr ? text : English[id];
}
} // namespace EngineTexts
