/*
 * Turns the program's arguments into one CommandLine: a command with its values, or an Invalid
 * line that carries an Italian message. Qt's own GUI options are removed before parsing. Options
 * builds the same option list for both parsing and the help text. The command options come from
 * commandTable, and only one of them may be given. Help and version win over everything else.
 * After that come the repeat check, --giorni, --giorno, the file values and the positional URL, in
 * that order, and the first problem found is the one reported.
 */
#include "cli/commandline.h"

#include "cli/commandtable.h"
#include "data/deadline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace tivra {

namespace {

// Inclusive upper bound for --giorni; 0 is the lower bound.
constexpr int kMaxDays = 366;

// Each caller builds its own Options, so parsing and help always show the same options with the
// same texts.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Mostra questo aiuto ed esce.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Mostra la versione ed esce.")};
    QCommandLineOption agenda{QStringLiteral("agenda"),
                              QStringLiteral("Elenca le scadenze da oggi ai prossimi giorni, una per riga.")};
    QCommandLineOption reminders{QStringLiteral("avvisi"),
                                 QStringLiteral("Mostra un avviso sul desktop con le scadenze dei prossimi giorni e "
                                                "quelle passate dall'ultimo avviso (al massimo 31 giorni).")};
    QCommandLineOption days{QStringLiteral("giorni"),
                            QStringLiteral("Con --agenda o --avvisi: quanti giorni dopo oggi (da 0 a 366, "
                                           "predefinito 7)."),
                            QStringLiteral("N")};
    QCommandLineOption day{QStringLiteral("giorno"), QStringLiteral("Apre la finestra su quel giorno."),
                           QStringLiteral("gg/mm/aaaa")};
    QCommandLineOption exportTo{QStringLiteral("esporta"),
                                QStringLiteral("Scrive tutto l'archivio in FILE in formato iCalendar "
                                               "(- per lo standard output)."),
                                QStringLiteral("FILE")};
    QCommandLineOption importFrom{QStringLiteral("importa"),
                                  QStringLiteral("Aggiunge all'archivio gli eventi di un file iCalendar, o le "
                                                 "scadenze dell'archivio Access del vecchio programma."),
                                  QStringLiteral("FILE")};
    QCommandLineOption synchronize{QStringLiteral("sincronizza"),
                                   QStringLiteral("Sincronizza l'archivio con un calendario CalDAV; l'indirizzo "
                                                  "URL, se dato, è ricordato per le volte successive.")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QStringLiteral("Tivra, scadenzario personale. Senza opzioni apre la "
                                                        "finestra."));
        // The command options are found again through commandTable by name, so the table's option
        // names have to match the ones registered here.
        parser.addOptions({help, version, agenda, reminders, days, day, exportTo, importFrom, synchronize});
        parser.addPositionalArgument(QStringLiteral("URL"),
                                     QStringLiteral("Con --sincronizza: l'indirizzo del calendario CalDAV."),
                                     QStringLiteral("[URL]"));
    }
};

// Options every Qt program takes, handled by QApplication itself: the ones
// followed by a value, then the ones standing alone. Either dash form.
const QStringList kQtValueOptions = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("style"),           QStringLiteral("stylesheet"),
    QStringLiteral("display"),         QStringLiteral("geometry"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
};
const QStringList kQtFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount")};

// The arguments without the options QApplication takes for itself.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Index 0, the program name, is kept, and so is every argument without a dash, including
        // the value of one of Tivra's own options.
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        // Both dash forms give the same name: -style and --style both become style. A value option
        // also skips the next argument, so "-style fusion" disappears as a whole.
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (kQtValueOptions.contains(name))
            ++i;
        else if (!kQtFlags.contains(name))
            kept << argument;
    }
    return kept;
}

CommandLine invalid(const QString &text)
{
    CommandLine line;
    line.command = Command::Invalid;
    // Every error message ends by pointing to the help option.
    line.error = text + QStringLiteral(" Per l'elenco delle opzioni: tivra --help");
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    // parse fails on an unknown option or on a value option given no value. The first unknown name
    // is shown with one dash if it is one letter and two otherwise, for example -x or --foo.
    if (!parser.parse(withoutQtOptions(arguments))) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return invalid(
                QStringLiteral("Opzione sconosciuta: %1%2.")
                    .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown.first()));
        return invalid(QStringLiteral("Manca il valore di un'opzione."));
    }

    CommandLine line;
    // chosen counts how many different command options were set; above one, the line is rejected.
    int chosen = 0;
    const auto choose = [&](const QCommandLineOption &option, Command command) {
        if (parser.isSet(option)) {
            line.command = command;
            ++chosen;
        }
    };
    // Help is checked before version, and both before the others, so "tivra --help --agenda"
    // returns Help with nothing rejected.
    choose(options.help, Command::Help);
    if (line.command == Command::Help)
        return line;
    choose(options.version, Command::Version);
    if (line.command == Command::Version)
        return line;
    QStringList commandOptions;
    for (const CommandEntry &entry : commandTable()) {
        // Every table entry adds its name to commandOptions, set or not. The conflict message
        // therefore lists every command option, all but the last joined by commas and the last
        // after "e".
        choose(QCommandLineOption(entry.option), entry.command);
        commandOptions << QStringLiteral("--") + entry.option;
    }
    if (chosen > 1)
        return invalid(QStringLiteral("Le opzioni %1 e %2 non si usano insieme.")
                           .arg(commandOptions.mid(0, commandOptions.size() - 1).join(QStringLiteral(", ")),
                                commandOptions.last()));

    // The values are counted, not just whether the option is present, so "--giorni 3 --giorni 5"
    // is rejected instead of one of them quietly winning.
    for (const QCommandLineOption *option : {&options.days, &options.day, &options.exportTo, &options.importFrom}) {
        if (parser.values(*option).size() > 1)
            return invalid(QStringLiteral("L'opzione --%1 è data più di una volta.").arg(option->names().first()));
    }

    if (parser.isSet(options.days)) {
        const CommandEntry *entry = commandEntry(line.command);
        // --giorni is accepted only when the chosen command's table entry lists giorni in takes.
        // When commandEntry returns null it is refused too, and the message names every command
        // that takes it.
        if (!entry || !entry->takes.contains(options.days.names().first())) {
            QStringList takers;
            for (const CommandEntry &other : commandTable()) {
                if (other.takes.contains(options.days.names().first()))
                    takers << QStringLiteral("--") + other.option;
            }
            return invalid(
                QStringLiteral("L'opzione --giorni vale solo con %1.").arg(takers.join(QStringLiteral(" o "))));
        }
        const QString text = parser.value(options.days);
        bool ok = false;
        const int days = text.toInt(&ok);
        // The extra checks refuse surrounding spaces and a leading plus, so only plain digits
        // pass. "0" and "366" are accepted; " 7", "+7", "-1" and "367" are not.
        if (!ok || days < 0 || days > kMaxDays || text.trimmed() != text || text.startsWith(QLatin1Char('+')))
            return invalid(
                QStringLiteral("«%1» non è un numero di giorni valido: va da 0 a %2.").arg(text).arg(kMaxDays));
        line.days = days;
    }
    if (parser.isSet(options.day)) {
        const QString text = parser.value(options.day);
        const auto day = parseDateText(text);
        // A date that parses but gives empty isoDate text is refused as well.
        if (!day || isoDate(*day).isEmpty())
            return invalid(QStringLiteral("«%1» non è una data valida (gg/mm/aaaa).").arg(text));
        line.day = *day;
    }
    // The file value is read only for the command that owns its option.
    if (line.command == Command::Export)
        line.file = parser.value(options.exportTo);
    if (line.command == Command::Import)
        line.file = parser.value(options.importFrom);

    const QStringList positional = parser.positionalArguments();
    // Only --sincronizza takes a positional argument, and at most one. With none,
    // positional.value(0) leaves url empty. Any positional argument with another command is
    // reported as unexpected.
    if (line.command == Command::Synchronize && positional.size() <= 1) {
        line.url = positional.value(0);
    } else if (!positional.isEmpty()) {
        return invalid(QStringLiteral("Argomento inatteso: %1.").arg(positional.first()));
    }
    return line;
}

QString helpText()
{
    const Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    return parser.helpText();
}

bool needsNoDisplay(Command command)
{
    // Only the window command needs a display; every other command returns true.
    return command != Command::Window;
}

} // namespace tivra
