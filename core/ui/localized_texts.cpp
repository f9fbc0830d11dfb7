#include "core/ui/localized_texts.h"

#include <array>
#include <utility>

namespace qs {
namespace {

constexpr size_t kLanguageCount = 6;

// One row of a table: the text of each language in the order of `Language`; nullptr where the
// language has no text of its own and gets the English one. "{AppName}", "{SupportAddress}" and
// "{LogFile}" mark where those values are inserted when the text is produced.
struct TextRow {
  TextId id;
  std::array<const char*, kLanguageCount> text;
};

// Table B: role windows, file transfer, recording and playback, end and failure messages.
constexpr TextRow kTableB[] = {
    {1,
     {/* en */ "Session ID",
      /* de */ "Sitzungsnummer",
      /* fr */ "s\xE9" "ance id",
      /* it */ "identificazione di sessione",
      /* pl */ "ID Sesji",
      /* nl */ "Sessie ID"}},
    {2,
     {/* en */ "By entering the session ID you share your screen, keyboard and mouse with your "
               "support engineer. You can cancel that anytime by pressing F11.",
      /* de */ "Mit der Eingabe Ihrer Sitzungsnummer geben Sie Ihren Bildschirm sowie Tastatur und "
               "Maus f\xFCr Ihren Berater frei. Sie k\xF6nnen dies jederzeit mit der Taste F11 "
               "unterbrechen.",
      /* fr */ "En enregistrant la s\xE9" "ance id vous partagez votre \xE9" "cran, votre clavier "
               "et votre souris avec le consultant de soutien. Vous pouvez toujours r\xE9silier "
               "ceci en appuyant la touche F11 ",
      /* it */ "Dopo avere scritto la identificazione di session divide la tastiera, la mouse e lo "
               "schermo con il consultante. Pu\xF2 sempre cancellare questo premendo il tasto F11.",
      /* pl */ "Przez wpisanie ID sesji wy posy\xB3" "acie wasz ekran, klawiatura i mysz do "
               "waszego support-in\xBFyniera. Wy mo\xBF" "ecie sko\xF1" "czy\xE6 to w ka\xBF" "dej "
               "chwili przez naciskanie F11.",
      /* nl */ "Met de invoer van uw sessie ID, geeft u uw adviseurs vrije toegang tot uw "
               "beeldscherm, toetsenbord en muis. U kunt dit op elk moment met F11 onderbreken."}},
    {3,
     {/* en */ "Connect",
      /* de */ "Verbinden",
      /* fr */ "connecter",
      /* it */ "congiungere",
      /* pl */ "\xA3\xB9" "cz\xB9",
      /* nl */ "Verbinden"}},
    {4,
     {/* en */ "Cancel",
      /* de */ "Abbrechen",
      /* fr */ "r\xE9silier",
      /* it */ "cancellare",
      /* pl */ "Skasoj",
      /* nl */ "Annuleren"}},
    {5,
     {/* en */ "The session has been terminated.",
      /* de */ "Die Sitzung wurde beendet.",
      /* fr */ "La s\xE9" "ance a \xE9t\xE9 termin\xE9" "e.",
      /* it */ "La sessione \xE8 stata terminata.",
      /* pl */ "Sesja zosta\xB3" "a zako\xF1" "czona.",
      /* nl */ "De sessie is be\xEBindigd."}},
    {6,
     {/* en */ "File transfer",
      /* de */ "Dateitransfer",
      /* fr */ "Transfert de fichiers",
      /* it */ "Trasferimento file",
      /* pl */ "Przesy\xB3" "anie plik\xF3w",
      /* nl */ "Bestandsoverdracht"}},
    {7,
     {/* en */ "Connected",
      /* de */ "Verbunden",
      /* fr */ "Connect\xE9",
      /* it */ "Connesso",
      /* pl */ "Po\xB3\xB9" "czono",
      /* nl */ "Verbonden"}},
    {8,
     {/* en */ "Connection could not be established.",
      /* de */ "Verbindung konnte nicht hergestellt werden.",
      /* fr */ "La connexion n'a pas pu \xEAtre \xE9tablie.",
      /* it */ "Impossibile stabilire la connessione.",
      /* pl */ "Nie mo\xBFna nawi\xB9za\xE6 po\xB3\xB9" "czenia.",
      /* nl */ "De verbinding kon niet tot stand worden gebracht."}},
    {10,
     {/* en */ "Invalid session ID. Please check session ID and try again.",
      /* de */ "Ung\xFCltige Sitzungsnummer. Bitte \xFC" "berpr\xFC" "fen und erneut versuchen.",
      /* fr */ "Identifiant de s\xE9" "ance non valide. Veuillez v\xE9rifier l'identifiant de "
               "s\xE9" "ance et r\xE9" "essayer.",
      /* it */ "Identificazione di sessione non valida. Controllare l'identificazione di sessione "
               "e riprovare.",
      /* pl */ "Nieprawid\xB3owy ID sesji. Sprawd\x9F ID sesji i spr\xF3" "buj ponownie.",
      /* nl */ "Ongeldig sessie ID. Controleer het sessie ID en probeer het opnieuw."}},
    {11,
     {/* en */ "Waiting ...",
      /* de */ "Warte auf Sitzung",
      /* fr */ "En attente ...",
      /* it */ "In attesa ...",
      /* pl */ "Oczekiwanie ...",
      /* nl */ "Wachten ..."}},
    {12,
     {/* en */ "Active (F12=Cnl)",
      /* de */ "Aktiv (F12=Untbr.)",
      /* fr */ "Actif (F12=Annul.)",
      /* it */ "Attivo (F12=Annulla)",
      /* pl */ "Aktywna (F12=Anuluj)",
      /* nl */ "Actief (F12=Annul.)"}},
    {13,
     {/* en */ "Remote session INACTIVE",
      /* de */ "Remotesitzung INAKTIV",
      /* fr */ "S\xE9" "ance \xE0 distance INACTIVE",
      /* it */ "Sessione remota INATTIVA",
      /* pl */ "Sesja zdalna NIEAKTYWNA",
      /* nl */ "Externe sessie INACTIEF"}},
    {14,
     {/* en */ "Switch view (see remote desktop)",
      /* de */ "Blickrichtungsumkehr",
      /* fr */ "Inverser la vue (voir le bureau distant)",
      /* it */ "Inverti vista (vedi desktop remoto)",
      /* pl */ "Zmie\xF1 widok (zobacz zdalny pulpit)",
      /* nl */ "Weergave omdraaien (extern bureaublad bekijken)"}},
    {15,
     {/* en */ "Turn remote control on/off",
      /* de */ "Fernsteuerung ein/aus",
      /* fr */ "Activer/d\xE9sactiver la commande \xE0 distance",
      /* it */ "Attiva/disattiva il controllo remoto",
      /* pl */ "W\xB3\xB9" "cz/wy\xB3\xB9" "cz zdalne sterowanie",
      /* nl */ "Besturing op afstand aan/uit"}},
    {16,
     {/* en */ "Quit session and program",
      /* de */ "Sitzung und Programm beenden",
      /* fr */ "Quitter la s\xE9" "ance et le programme",
      /* it */ "Chiudi sessione e programma",
      /* pl */ "Zako\xF1" "cz sesj\xEA i program",
      /* nl */ "Sessie en programma be\xEBindigen"}},
    {17,
     {/* en */ "{AppName} - select mode",
      /* de */ "{AppName} - Modus w\xE4hlen",
      /* fr */ "{AppName} - choisir le mode",
      /* it */ "{AppName} - scegliere la modalit\xE0",
      /* pl */ "{AppName} - wybierz tryb",
      /* nl */ "{AppName} - modus kiezen"}},
    {18,
     {/* en */ "Support mode",
      /* de */ "Beratermodus",
      /* fr */ "Mode assistance",
      /* it */ "Modalit\xE0 assistenza",
      /* pl */ "Tryb wsparcia",
      /* nl */ "Adviseursmodus"}},
    {19,
     {/* en */ "Presentation",
      /* de */ "Pr\xE4sentation",
      /* fr */ "Pr\xE9sentation",
      /* it */ "Presentazione",
      /* pl */ "Prezentacja",
      /* nl */ "Presentatie"}},
    {20,
     {/* en */ "\"Supportmode\" shows and controls the customer's screen; \"Presentation\" shows "
               "local screen to peer",
      /* de */ "\"Beratermodus\" zeigt und steuert den Bildschirm des Kunden; \"Pr\xE4sentation\" "
               "zeigt den eigenen Bildschirm",
      /* fr */ "\"Mode assistance\" affiche et contr\xF4le l'\xE9" "cran du client; "
               "\"Pr\xE9sentation\" montre l'\xE9" "cran local \xE0 l'autre partie",
      /* it */ "\"Modalit\xE0 assistenza\" mostra e controlla lo schermo del cliente; "
               "\"Presentazione\" mostra lo schermo locale all'altra parte",
      /* pl */ "\"Tryb wsparcia\" pokazuje i steruje ekranem klienta; \"Prezentacja\" pokazuje "
               "w\xB3" "asny ekran drugiej stronie",
      /* nl */ "\"Adviseursmodus\" toont en bestuurt het scherm van de klant; \"Presentatie\" "
               "toont het eigen scherm aan de andere partij"}},
    {21,
     {/* en */ "Show desktop",
      /* de */ "Desktop anzeigen",
      /* fr */ "Afficher le bureau",
      /* it */ "Mostra desktop",
      /* pl */ "Poka\xBF pulpit",
      /* nl */ "Bureaublad weergeven"}},
    {22,
     {/* en */ "Hold SHIFT key",
      /* de */ "SHIFT halten",
      /* fr */ "Maintenir la touche SHIFT",
      /* it */ "Tenere premuto SHIFT",
      /* pl */ "Przytrzymaj SHIFT",
      /* nl */ "SHIFT ingedrukt houden"}},
    {24,
     {/* en */ "If you continue this and confirm with \"Yes\", then your screen will be "
               "transmitted to your support engineer. Do you want to continue?",
      /* de */ "Wenn Sie diesen Vorgang fortsetzen und mit \"Ja\" best\xE4tigen, \xFC" "bertragen "
               "Sie Ihren Bildschirminhalt zu Ihrem Berater. M\xF6" "chten Sie dies zulassen?",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ "Je\x9Cli b\xEA" "dziesz kontynuowa\xE6 i potwierdzisz przyciskiem \"Tak\", Tw\xF3j "
               "ekran zostanie przes\xB3" "any do Twojego konsultanta. Czy chcesz kontynuowa\xE6?",
      /* nl */ "Als u doorgaat en met \"Ja\" bevestigt, wordt uw beeldscherm naar uw adviseur "
               "verzonden. Wilt u doorgaan?"}},
    {25,
     {/* en */ "Too many files. Please compress the files or transfer them in multiple parts.",
      /* de */ "Zu viele Dateien. Bitte zippen Sie die Dateien oder \xFC" "bertragen Sie sie in "
               "mehreren Teilen.",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ "Zbyt wiele plik\xF3w. Spakuj pliki lub prze\x9Clij je w kilku cz\xEA\x9C" "ciach.",
      /* nl */ "Te veel bestanden. Comprimeer de bestanden of verzend ze in meerdere delen."}},
    {26,
     {/* en */ "Transmitting screen data to",
      /* de */ "Bildschirm wird \xFC" "bertragen zu",
      /* fr */ "Transmission de l'\xE9" "cran \xE0",
      /* it */ nullptr,
      /* pl */ "Przesy\xB3" "anie ekranu do",
      /* nl */ "Beeldscherm wordt gekopie\xEBrd naar"}},
    {27,
     {/* en */ "Screen transmission inactive.",
      /* de */ "Bildschirm\xFC" "bertragung inaktiv.",
      /* fr */ "Transmission de l'\xE9" "cran inactive.",
      /* it */ nullptr,
      /* pl */ "Przesy\xB3" "anie ekranu nieaktywne.",
      /* nl */ "Beeldschermkopi\xEBren inactief."}},
    {28,
     {/* en */ "Input is controlled by",
      /* de */ "Eingabe wird gesteuert von",
      /* fr */ "La saisie est contr\xF4l\xE9" "e par",
      /* it */ nullptr,
      /* pl */ "Wprowadzanie jest sterowane przez",
      /* nl */ "Invoer wordt bestuurd door"}},
    {29,
     {/* en */ "Input is not controlled.",
      /* de */ "Eingabe wird nicht gesteuert.",
      /* fr */ "La saisie n'est pas contr\xF4l\xE9" "e.",
      /* it */ nullptr,
      /* pl */ "Wprowadzanie nie jest sterowane.",
      /* nl */ "Invoer wordt niet bestuurd."}},
    {30,
     {/* en */ "Lock (F11)",
      /* de */ "Sperren (F11)",
      /* fr */ "Verrouiller (F11)",
      /* it */ nullptr,
      /* pl */ "Zablokuj (F11)",
      /* nl */ "Vergrendelen (F11)"}},
    {31,
     {/* en */ "Unlock",
      /* de */ "Freigeben",
      /* fr */ "D\xE9verrouiller",
      /* it */ nullptr,
      /* pl */ "Odblokuj",
      /* nl */ "Ontgrendelen"}},
    {32,
     {/* en */ "Halt",
      /* de */ "Halt",
      /* fr */ "Pause",
      /* it */ nullptr,
      /* pl */ "Wstrzymaj",
      /* nl */ "Pauze"}},
    {33,
     {/* en */ "Quit",
      /* de */ "Ende",
      /* fr */ "Quitter",
      /* it */ nullptr,
      /* pl */ "Zako\xF1" "cz",
      /* nl */ "Afsluiten"}},
    {34,
     {/* en */ "Viewer scroll position",
      /* de */ "Betrachter Scrollposition",
      /* fr */ "Position de d\xE9" "filement de l'affichage",
      /* it */ nullptr,
      /* pl */ "Pozycja przewijania podgl\xB9" "du",
      /* nl */ "Schuifpositie van de weergave"}},
    {35,
     {/* en */ "Please choose a direction",
      /* de */ "Bitte w\xE4hlen Sie eine Richtung",
      /* fr */ "Veuillez choisir une direction",
      /* it */ nullptr,
      /* pl */ "Prosz\xEA wybra\xE6 kierunek",
      /* nl */ "Kies een richting"}},
    {36,
     {/* en */ "Upload",
      /* de */ "Upload",
      /* fr */ "Envoyer",
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Uploaden"}},
    {37,
     {/* en */ "Download",
      /* de */ "Download",
      /* fr */ "Recevoir",
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Downloaden"}},
    {38,
     {/* en */ "Transfer a file from your local system to your peer",
      /* de */ "Laden Sie eine Datei von Ihrem lokalen System zu Ihrer Gegenseite hoch",
      /* fr */ "Transf\xE9rer un fichier de votre syst\xE8me local vers l'autre partie",
      /* it */ nullptr,
      /* pl */ "Prze\x9Clij plik z lokalnego systemu do drugiej strony",
      /* nl */ "Een bestand van uw lokale systeem naar de andere partij overdragen"}},
    {39,
     {/* en */ "Transfer a file from your peer to your local system",
      /* de */ "Laden Sie eine Datei von Ihrer Gegenseite auf Ihr lokales System herunter",
      /* fr */ "Transf\xE9rer un fichier de l'autre partie vers votre syst\xE8me local",
      /* it */ nullptr,
      /* pl */ "Prze\x9Clij plik od drugiej strony do lokalnego systemu",
      /* nl */ "Een bestand van de andere partij naar uw lokale systeem overdragen"}},
    {40,
     {/* en */ "The file(s) will be placed on the desktop of the other side",
      /* de */ "Die Datei(en) wird auf dem Desktop der jeweils anderen Seite abgelegt.",
      /* fr */ "Les fichiers seront d\xE9pos\xE9s sur le bureau de l'autre partie",
      /* it */ nullptr,
      /* pl */ "Pliki zostan\xB9 umieszczone na pulpicie drugiej strony",
      /* nl */ "De bestanden worden op het bureaublad van de andere partij geplaatst"}},
    {41,
     {/* en */ "Show",
      /* de */ "Zeigen",
      /* fr */ "Afficher",
      /* it */ nullptr,
      /* pl */ "Poka\xBF",
      /* nl */ "Tonen"}},
    {42,
     {/* en */ "Zoom",
      /* de */ "Zoom",
      /* fr */ "Zoom",
      /* it */ nullptr,
      /* pl */ "Powi\xEAksz",
      /* nl */ "Zoom"}},
    {43,
     {/* en */ "Connection is active.",
      /* de */ "Kommunikation ist aktiv.",
      /* fr */ "La connexion est active.",
      /* it */ nullptr,
      /* pl */ "Po\xB3\xB9" "czenie jest aktywne.",
      /* nl */ "Verbinding is actief."}},
    {44,
     {/* en */ "Connection broken, please wait ...",
      /* de */ "Verbindung unterbrochen, bitte warten ...",
      /* fr */ "Connexion interrompue, veuillez patienter ...",
      /* it */ nullptr,
      /* pl */ "Po\xB3\xB9" "czenie przerwane, prosz\xEA czeka\xE6 ...",
      /* nl */ "Verbinding verbroken, even geduld ..."}},
    {45,
     {/* en */ "HiCol",
      /* de */ "Vollfarb",
      /* fr */ "Couleurs",
      /* it */ nullptr,
      /* pl */ "Kolory",
      /* nl */ "Kleuren"}},
    {46,
     {/* en */ "Fullscrn",
      /* de */ "Vollbild",
      /* fr */ "Plein \xE9" "cran",
      /* it */ nullptr,
      /* pl */ "Pe\xB3ny ekran",
      /* nl */ "Volscherm"}},
    {47,
     {/* en */ "File",
      /* de */ "Datei",
      /* fr */ "Fichier",
      /* it */ nullptr,
      /* pl */ "Plik",
      /* nl */ "Bestand"}},
    {48,
     {/* en */ "Send file - please select files to send",
      /* de */ "Datei senden - bitte Dateien w\xE4hlen",
      /* fr */ "Envoyer un fichier - veuillez choisir les fichiers \xE0 envoyer",
      /* it */ nullptr,
      /* pl */ "Wy\x9Clij plik - wybierz pliki do wys\xB3" "ania",
      /* nl */ "Bestand verzenden - kies de te verzenden bestanden"}},
    {49,
     {/* en */ " This window is reserved for your peer ",
      /* de */ " Dieses Fenster ist f\xFCr die Gegenseite reserviert ",
      /* fr */ " Cette fen\xEAtre est r\xE9serv\xE9" "e \xE0 l'autre partie ",
      /* it */ nullptr,
      /* pl */ " To okno jest zarezerwowane dla drugiej strony ",
      /* nl */ " Dit venster is gereserveerd voor de andere partij "}},
    {50,
     {/* en */ "Save record as",
      /* de */ "Aufzeichnung speichern unter",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Opname opslaan als"}},
    {51,
     {/* en */ "Playback of ",
      /* de */ "Wiedergabe von ",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Weergave van "}},
    {52,
     {/* en */ "Playback paused",
      /* de */ "Wiedergabe angehalten",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Weergave gepauzeerd"}},
    {53,
     {/* en */ "Playback finished",
      /* de */ "Wiedergabe vollst\xE4ndig",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Weergave voltooid"}},
    {54,
     {/* en */ "File could not be saved: ",
      /* de */ "Datei konnte nicht gespeichert werden: ",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Bestand kon niet worden opgeslagen: "}},
    {55,
     {/* en */ "File could not be opened: ",
      /* de */ "Datei konnte nicht ge\xF6" "ffnet werden: ",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ "Bestand kon niet worden geopend: "}},
    {56,
     {/* en */ "local",
      /* de */ "lokalen",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {57,
     {/* en */ "remote",
      /* de */ "Remote -",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {58,
     {/* en */ "The file: \r\n%1\r\nalready exists on the %2 system. Do you want to overwrite it?",
      /* de */ "Die Datei: \r\n%1\r\nexistiert bereits auf dem %2 System. M\xF6" "chten Sie sie "
               "\xFC" "berschreiben?",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {59,
     {/* en */ "Local System",
      /* de */ "Lokales System",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {60,
     {/* en */ "Remote system",
      /* de */ "Remotesystem",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {61,
     {/* en */ "Up one level",
      /* de */ "Ebene nach oben",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {62,
     {/* en */ "Refresh",
      /* de */ "Aktualisieren",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {63,
     {/* en */ "Copy",
      /* de */ "Kopieren",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {64,
     {/* en */ "Close",
      /* de */ "Schliessen",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {65,
     {/* en */ "Folder",
      /* de */ "Ordner",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {66,
     {/* en */ "Error",
      /* de */ "Fehler",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {67,
     {/* en */ "File transfer failed: ",
      /* de */ "Dateitransfer fehlgeschlagen: ",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {68,
     {/* en */ "Initializing ...",
      /* de */ "Initialisiere ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {69,
     {/* en */ "Yes",
      /* de */ "Ja",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {70,
     {/* en */ "No",
      /* de */ "Nein",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {71,
     {/* en */ "Yes, all",
      /* de */ "Ja, alle",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {72,
     {/* en */ "Please choose one or more files.",
      /* de */ "Bitte w\xE4hlen Sie zuerst eine oder mehrere Dateien.",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {73,
     {/* en */ "The connection has failed. Please send the file {LogFile}, which contains "
               "information about the connection attempt, to {SupportAddress}",
      /* de */ "Die Verbindung ist fehlgeschlagen. Bitte schicken Sie die Datei {LogFile} an die "
               "Adresse {SupportAddress}, diese enth\xE4lt Informationen \xFC" "ber den "
               "gescheiterten Verbindungsversuch.",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
};

// Table A (session-ID dialog, status window, session client): the rows it does not share with
// table B.
constexpr TextRow kTableAOwnRows[] = {
    {5,
     {/* en */ "The program will terminate now.",
      /* de */ "Das Programm wird jetzt beendet.",
      /* fr */ "Le programme va maintenant se terminer.",
      /* it */ "Il programma verr\xE0 chiuso ora.",
      /* pl */ "Program zostanie teraz zako\xF1" "czony.",
      /* nl */ "Het programma wordt nu afgesloten."}},
    {17,
     {/* en */ "{AppName}- select mode",
      /* de */ nullptr,
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {25,
     {/* en */ "Please enter a valid 5-digit session ID",
      /* de */ "Bitte geben Sie eine g\xFCltige 5-stellige Sitzungsnummer ein",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ "Niewa\xBFna ID sesji. Prosz\xEA zkontrolowac ID sesji i pr\xF3" "bowa\xE6 znowu. ",
      /* nl */ nullptr}},
    {31,
     {/* en */ "Connecting to session ...",
      /* de */ "Verbinde mit Sitzung ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {32,
     {/* en */ "Connecting to event queue ...",
      /* de */ "Verbinde mit Ereigniswarteschleife ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {33,
     {/* en */ "Retrieving client information ...",
      /* de */ "Rufe Clientinformationen ab ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {34,
     {/* en */ "Connecting && Creating session ...",
      /* de */ "Verbinde && Erstelle Sitzung ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {35,
     {/* en */ "Connection lost. Trying again ...",
      /* de */ "Verbindung verloren. Erneut versuchen ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
    {36,
     {/* en */ "Communication is shutting down ...",
      /* de */ "Kommunikation wird heruntergefahren ...",
      /* fr */ nullptr,
      /* it */ nullptr,
      /* pl */ nullptr,
      /* nl */ nullptr}},
};

// Table A shares these rows with table B in every language.
constexpr bool SharedWithTableB(TextId id) {
  return (id >= 1 && id <= 4) || (id >= 6 && id <= 8) || (id >= 10 && id <= 16) ||
         (id >= 18 && id <= 22) || id == 24;
}

template <size_t N>
const TextRow* FindRow(const TextRow (&table)[N], TextId id) {
  for (const TextRow& row : table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The stored text of a row in a language, falling back to English; nullptr for no row.
const char* StoredText(const TextRow* row, Language language) {
  if (row == nullptr) return nullptr;
  const char* text = row->text[static_cast<size_t>(language) - 1];
  return text != nullptr ? text : row->text[0];
}

const char* StoredTextB(TextId id, Language language) {
  return StoredText(FindRow(kTableB, id), language);
}

const char* StoredTextA(TextId id, Language language) {
  if (const TextRow* own = FindRow(kTableAOwnRows, id)) {
    // Row 17 of table A differs from table B in English only.
    if (id == 17 && language != Language::English) return StoredTextB(id, language);
    return StoredText(own, language);
  }
  if (!SharedWithTableB(id)) return nullptr;
  // Table A has no Dutch text of row 24.
  if (id == 24 && language == Language::Dutch) return StoredTextB(id, Language::English);
  return StoredTextB(id, language);
}

}  // namespace

Language LanguageForSystemLangId(uint16_t lang_id) {
  switch (lang_id) {
    case 1031: case 2055: case 3079: case 4103: case 5127:
      return Language::German;
    case 1036: case 2060: case 3084: case 4108: case 5132:
      return Language::French;
    case 1040: case 2064:
      return Language::Italian;
    case 1045:
      return Language::Polish;
    case 1043: case 2067:
      return Language::Dutch;
    default:
      return Language::English;
  }
}

std::string FillPlaceholders(std::string_view text, std::string_view first,
                             std::string_view second) {
  std::string out;
  out.reserve(text.size() + first.size() + second.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      out += text[i + 1] == '1' ? first : second;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

LocalizedTexts::LocalizedTexts(uint16_t system_lang_id, std::string app_name,
                               std::string support_address)
    : language_(LanguageForSystemLangId(system_lang_id)),
      app_name_(std::move(app_name)),
      support_address_(std::move(support_address)) {}

std::string LocalizedTexts::TextA(TextId id) const {
  return Expand(StoredTextA(id, language_), DEFAULT_LOG_FILE_NAME);
}

std::string LocalizedTexts::TextB(TextId id) const {
  return Expand(StoredTextB(id, language_), DEFAULT_LOG_FILE_NAME);
}

std::string LocalizedTexts::ConnectionFailedMessage(std::string_view log_file_path) const {
  return Expand(StoredTextB(73, language_), log_file_path);
}

std::string LocalizedTexts::OverwriteQuestion(std::string_view file_name,
                                              bool remote_system) const {
  return FillPlaceholders(TextB(58), file_name, TextB(remote_system ? 57 : 56));
}

void LocalizedTexts::SetAppName(std::string app_name) {
  std::lock_guard lock(mutex_);
  app_name_ = std::move(app_name);
}

void LocalizedTexts::SetSupportAddress(std::string address) {
  std::lock_guard lock(mutex_);
  support_address_ = std::move(address);
}

// Inserts the values at their marks in one pass, so an inserted value is never expanded again.
std::string LocalizedTexts::Expand(const char* stored, std::string_view log_file_path) const {
  if (stored == nullptr) return {};
  std::string_view text(stored);
  if (text.find('{') == std::string_view::npos) return std::string(text);
  std::lock_guard lock(mutex_);
  const std::pair<std::string_view, std::string_view> marks[] = {
      {"{AppName}", app_name_},
      {"{SupportAddress}", support_address_},
      {"{LogFile}", log_file_path},
  };
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    bool replaced = false;
    for (const auto& [mark, value] : marks) {
      if (text.substr(pos, mark.size()) == mark) {
        out += value;
        pos += mark.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

}  // namespace qs
