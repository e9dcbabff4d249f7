/*
 * Implements ReportComponent: setSetting checks each numbered setting for kind and range, keeps
 * the accepted values, and setting Action to 1 runs print with them. print loads the definition,
 * opens the book it names read-only, measures the layout and counts the rows, then shows a
 * PreviewWindow that draws each page on demand through the drawPage lambda. The print and PDF runs
 * handed to the window build a fresh printer and render the whole report again through printTo,
 * which adds a progress window unless a hook replaces it. The m_printing flag refuses a second
 * report while one is open, and the hooks replace the preview, dialogs, clock and progress for
 * tests.
 */
#include "printing/reportcomponent.h"

#include "data/deadline.h"
#include "data/filesystem.h"
#include "data/store.h"
#include "printing/previewwindow.h"
#include "printing/reportdefinition.h"
#include "printing/reportrows.h"

#include "data/error.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QWidget>

#include <limits>
#include <optional>

namespace tivra {

namespace {

// The value kind each setting takes: Int16 and Int32 are the signed ranges checked in setSetting,
// Text a QString.
enum class Kind { Int16, Int32, Text };

// Gives nullopt for any number not in the Setting enum, which setSetting turns into an "unknown
// setting" error.
std::optional<Kind> kindOf(int number)
{
    switch (number) {
    case ReportComponent::PreviewLeft:
    case ReportComponent::PreviewTop:
    case ReportComponent::PreviewWidth:
    case ReportComponent::PreviewHeight:
    case ReportComponent::Action:
        return Kind::Int16;
    case ReportComponent::Destination:
        return Kind::Int32;
    case ReportComponent::DefinitionFile:
    case ReportComponent::SelectionFormula:
        return Kind::Text;
    default:
        return std::nullopt;
    }
}

// The integer held by value when it is an integer of any width within
// [least, most].
std::optional<qint64> integerIn(const QVariant &value, qint64 least, qint64 most)
{
    // Unsigned types are compared as quint64 so a huge unsigned value cannot wrap negative and
    // slip under most; signed types are widened to qint64 and checked against both ends. Anything
    // else, such as a double, bool or string, is refused even when it holds a whole number.
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
        // Only the upper bound applies here, since an unsigned value is never below a negative
        // least.
        if (value.toULongLong() > quint64(most))
            return std::nullopt;
        return qint64(value.toULongLong());
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        const qint64 number = value.toLongLong();
        if (number < least || number > most)
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

// Shows how far a long report has come and lets the user stop it; it only
// appears when the report takes a while.
class ProgressWindow {
public:
    // Range 0..1 is a placeholder; step sets the real maximum on every call.
    explicit ProgressWindow(QWidget *parent)
        : m_dialog(QStringLiteral("Preparazione della stampa…"), QStringLiteral("Annulla"), 0, 1, parent)
    {
        m_dialog.setWindowTitle(QStringLiteral("Stampa"));
        m_dialog.setWindowModality(Qt::WindowModal);
        // Qt shows the dialog only once the run looks likely to last longer than 800 ms, so short
        // reports never flash a window.
        m_dialog.setMinimumDuration(800);
        // Reaching the maximum leaves the dialog as it is instead of resetting it, so the last
        // value stays visible until the object is destroyed.
        m_dialog.setAutoReset(false);
        m_dialog.setValue(0);
    }

    // Called once per page with done pages out of total; returns false once the user pressed
    // Annulla, which stops the render.
    bool step(qint64 done, qint64 total)
    {
        const qint64 most = std::numeric_limits<int>::max();
        const int maximum = int(std::min(total, most));
        // QProgressDialog counts in int, so a total beyond INT_MAX is scaled: total 3,000,000,000
        // and done 1,500,000,000 give maximum 2,147,483,647 and value about 1,073,741,823, half
        // the bar.
        const int value = total > most ? int(done * most / total) : int(done);
        // A zero total would make maximum 0; at least 1 keeps the bar valid, and value 0 then
        // shows it empty.
        m_dialog.setMaximum(std::max(1, maximum));
        // The label names the page about to be printed, counted from 1; after the last page (done
        // == total) the previous label stays.
        if (done < total)
            m_dialog.setLabelText(QStringLiteral("Stampa della pagina %1 di %2…").arg(done + 1).arg(total));
        m_dialog.setValue(value);
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

// Gives true only when the user accepted the system print dialog; printer then holds the choices
// made in it.
bool systemPrintDialog(QPrinter *printer, QWidget *parent)
{
    QPrintDialog dialog(printer, parent);
    dialog.setWindowTitle(QStringLiteral("Stampa"));
    return dialog.exec() == QDialog::Accepted;
}

QString askPdfFile(QWidget *parent)
{
    // The save dialog starts in the user's documents folder, or the home folder when that location
    // is not a directory, with the file name Scadenze.pdf proposed.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString start = QDir(folder).filePath(QStringLiteral("Scadenze.pdf"));
    QString file = QFileDialog::getSaveFileName(parent, QStringLiteral("Esporta PDF"), start,
                                                QStringLiteral("Documenti PDF (*.pdf)"));
    // A name typed without a suffix gets .pdf; a name with another suffix is kept as typed, and an
    // empty text (cancelled dialog) stays empty.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    return file;
}

} // namespace

ReportComponent::ReportComponent(QObject *parent)
    : QObject(parent)
{
    // The object name is fixed; every instance is called Report1.
    setObjectName(QStringLiteral("Report1"));
    // Seeds the two settings whose only accepted values are known, so setting() reports them
    // before any call: an empty selection and destination 0.
    m_settings.insert(SelectionFormula, QString());
    m_settings.insert(Destination, kToWindow);
}

ReportComponent::~ReportComponent() = default;

// Validation runs in order: known number, value kind and range, then the value rules of
// Destination, SelectionFormula and Action. A rejected value never reaches m_settings, so the
// previous value stays.
Error ReportComponent::setSetting(int number, const QVariant &value)
{
    const std::optional<Kind> kind = kindOf(number);
    if (!kind)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("La stampa non prevede l'impostazione numero %1.").arg(number));

    // Integers are stored as a plain int whatever width they came in, so setting() always returns
    // the same type.
    QVariant accepted;
    if (*kind == Kind::Text) {
        if (value.typeId() != QMetaType::QString)
            return Error(Error::Kind::InvalidInput,
                         QStringLiteral("L'impostazione %1 della stampa richiede un testo.").arg(number));
        accepted = value;
    } else {
        const bool wide = *kind == Kind::Int32;
        const qint64 least = wide ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint16>::min();
        const qint64 most = wide ? std::numeric_limits<qint32>::max() : std::numeric_limits<qint16>::max();
        const std::optional<qint64> integer = integerIn(value, least, most);
        if (!integer) {
            return Error(Error::Kind::InvalidInput,
                         QStringLiteral("L'impostazione %1 della stampa richiede un numero intero da %2 a %3.")
                             .arg(number)
                             .arg(least)
                             .arg(most));
        }
        // The range check above guarantees the value fits in int; a 16-bit setting given 70000 was
        // already refused.
        accepted = int(*integer);
    }

    // The enum value carries no kind of its own; these checks run only after the kind and range
    // passed, so the messages can show accepted.toInt().
    if (number == Destination && accepted.toInt() != kToWindow) {
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("La destinazione di stampa %1 non è disponibile: Tivra stampa solo attraverso "
                                    "l'anteprima (destinazione 0).")
                         .arg(accepted.toInt()));
    }
    if (number == SelectionFormula && !accepted.toString().isEmpty()) {
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("La stampa non accetta condizioni di selezione (ricevuta «%1»): vengono stampate "
                                    "sempre tutte le scadenze.")
                         .arg(accepted.toString()));
    }
    if (number == Action && accepted.toInt() != kPrintReport) {
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("L'azione di stampa %1 non è disponibile: l'unica azione è 1 (stampa).")
                         .arg(accepted.toInt()));
    }
    // Action is stored before printing, so setting(Action) returns 1 even when the print below
    // fails.
    m_settings.insert(number, accepted);
    // Only Action triggers work; every other setting just waits to be used.
    if (number != Action)
        return {};
    // Stays a null rectangle, and so invalid, unless all four preview settings were given;
    // printDefinition then leaves the window's own size and place alone.
    QRect preview;
    // Width and height of 0 or less also make the rectangle invalid, with the same effect as
    // leaving them unset.
    if (m_settings.contains(PreviewLeft) && m_settings.contains(PreviewTop) && m_settings.contains(PreviewWidth)
        && m_settings.contains(PreviewHeight)) {
        preview = QRect(m_settings.value(PreviewLeft).toInt(), m_settings.value(PreviewTop).toInt(),
                        m_settings.value(PreviewWidth).toInt(), m_settings.value(PreviewHeight).toInt());
    }
    // With DefinitionFile never set, the empty text makes print fail with its "no definition"
    // message.
    return print(m_settings.value(DefinitionFile).toString(), preview);
}

QVariant ReportComponent::setting(int number) const
{
    return m_settings.value(number);
}

void ReportComponent::setPreviewHook(PreviewHook hook)
{
    m_previewHook = std::move(hook);
}

void ReportComponent::setProgressHook(ProgressHook hook)
{
    m_progressHook = std::move(hook);
}

void ReportComponent::setClock(std::function<QDate()> clock)
{
    m_clock = std::move(clock);
}

void ReportComponent::setDialogs(Dialogs dialogs)
{
    m_dialogs = std::move(dialogs);
}

QWidget *ReportComponent::dialogParent() const
{
    // Null when the parent is not a widget or there is none; the preview and dialogs then open
    // without an owner window.
    return qobject_cast<QWidget *>(parent());
}

Error ReportComponent::print(const QString &definitionFile, const QRect &preview)
{
    // The preview runs a nested event loop, so a second call can arrive while a report is open; it
    // is refused instead of opening a second preview.
    if (m_printing)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("È già in corso una stampa: chiudere prima l'anteprima aperta."));
    // Restores m_printing to false on every return path, including the early error returns below.
    const QScopedValueRollback guard(m_printing, true);

    if (definitionFile.isEmpty())
        return Error(Error::Kind::InvalidInput, QStringLiteral("Non è stato indicato il modello di stampa da usare."));
    ReportDefinition definition;
    // Any problem reading or checking the definition file comes back unchanged, with its file name
    // and line.
    if (Error error = loadDefinition(definitionFile, &definition); error.isError())
        return error;
    return printDefinition(definition, preview);
}

Error ReportComponent::print(const ReportDefinition &definition, const QRect &preview)
{
    if (m_printing)
        return Error(Error::Kind::InvalidInput,
                     QStringLiteral("È già in corso una stampa: chiudere prima l'anteprima aperta."));
    const QScopedValueRollback guard(m_printing, true);
    return printDefinition(definition, preview);
}

Error ReportComponent::printDefinition(const ReportDefinition &definition, const QRect &preview)
{
    // definition.source names the definition in the messages; databasePath resolves a relative
    // book name against that file's folder.
    const QString definitionFile = definition.source;
    const QString database = definition.databasePath();
    // A non-empty answer is the description of what stands where the book should be, such as a
    // folder, and becomes part of the message.
    if (const QString other = otherThanFile(database); !other.isEmpty()) {
        return Error(Error::Kind::File,
                     QStringLiteral("L'archivio %1, indicato nel modello di stampa %2, non è un file: è %3.")
                         .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(definitionFile), other));
    }
    // Checked before opening so that a missing book gives a message naming the definition that
    // points to it.
    if (!QFileInfo(database).isFile()) {
        return Error(Error::Kind::File,
                     QStringLiteral("L'archivio %1, indicato nel modello di stampa %2, non esiste.")
                         .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(definitionFile)));
    }
    // The report only reads: a file named by the definition is never created or changed.
    Store store;
    // Opening read-only is what keeps the promise of the comment above: a missing or damaged book
    // is reported, never created or repaired.
    if (Error error = store.open(database, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly); error.isError())
        return error;

    // The pages are laid out once on a printer of the definition's paper; the
    // preview draws them at its own scale, a print run again on its printer.
    QPrinter reference(QPrinter::HighResolution);
    // The reference printer is never printed on; it gives the page size, resolution and printable
    // area that the layout is measured in.
    applyPageLayout(definition, &reference);
    ReportLayout layout;
    if (Error error = layout.measure(definition, &reference); error.isError())
        return error;
    // The clock hook, when set, fixes the date printed on the pages.
    layout.setPrintDate(m_clock ? m_clock() : QDate::currentDate());
    ReportRows rows(store, definition.order);
    qint64 total = 0;
    if (Error error = rows.count(&total); error.isError())
        return error;
    // With no rows at all, pagesFor still decides how many pages the preview offers; drawPage gets
    // total == 0 to draw the empty report.
    const qint64 pages = layout.pages().pagesFor(total);

    const int resolution = reference.resolution();
    const QPageLayout pageLayout = reference.pageLayout();
    // sheet is the whole paper and printable the area inside the margins, both in reference
    // printer pixels.
    const QRect sheet = pageLayout.fullRectPixels(resolution);
    const QRect printable = pageLayout.paintRectPixels(resolution);
    // Captures rows, layout and sheet by reference; this is sound because the window that calls it
    // lives in this function and is gone before they are.
    const auto drawPage = [&](qint64 number, double scale, QString *problem) {
        QList<Deadline> entries;
        // A failure reading this page's rows does not stop the drawing: the page is drawn with
        // whatever entries came back, and the message goes to the window's problem line.
        if (const Error error = rows.page(number, layout.pages(), &entries); error.isError())
            *problem = error.text();
        // scale is image pixels per reference pixel: a 9,921-pixel-wide sheet at scale 0.1 gives a
        // 992-pixel image.
        QImage image(QSize(qRound(sheet.width() * scale), qRound(sheet.height() * scale)), QImage::Format_RGB32);
        image.fill(Qt::white);
        // Fonts are sized for the printer's resolution and the painter scales them down.
        const int dotsPerMeter = qRound(resolution / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        // Moves the origin to the top left of the printable area, so the layout draws in
        // coordinates that start at the margins, as on the printer.
        painter.translate(printable.topLeft() - sheet.topLeft());
        // After the translation, the clip starting at (0, 0) covers exactly the printable area, so
        // nothing spills onto the margins.
        painter.setClipRect(QRect(QPoint(), printable.size()));
        layout.drawPage(painter, number, pages, entries, total == 0);
        return image;
    };

    // The window gets the sheet in millimetres for its zoom on screen and in reference pixels for
    // the scale it passes to drawPage.
    PreviewWindow window(pageLayout.fullRect(QPageLayout::Millimeter).size(), sheet.size(), pages, drawPage,
                         dialogParent());
    // move and resize run before the window is shown, so it opens directly at the stored place.
    if (preview.isValid()) {
        window.move(preview.topLeft());
        window.resize(preview.size());
    }
    // Each print run sets up a new printer from the definition, so choices made in one print
    // dialog do not carry over to the next.
    const auto printRun = [&]() -> std::optional<Error> {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Scadenze"));
        applyPageLayout(definition, &printer);
        const bool accepted
            = m_dialogs.print ? m_dialogs.print(&printer, &window) : systemPrintDialog(&printer, &window);
        // nullopt tells the window the user declined, which the window handles apart from a
        // finished run.
        if (!accepted)
            return std::nullopt;
        // The report is rendered again from the store through renderToPrinter; the preview's
        // images are not reused.
        return printTo(definition, store, &printer);
    };
    // The file is asked for first, so a cancelled save dialog needs no printer at all.
    const auto pdfRun = [&]() -> std::optional<Error> {
        const QString file = m_dialogs.pdfFile ? m_dialogs.pdfFile(&window) : askPdfFile(&window);
        if (file.isEmpty())
            return std::nullopt;
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Scadenze"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        applyPageLayout(definition, &printer);
        return printTo(definition, store, &printer);
    };
    // The runs capture window, store and definition by reference; they stay valid only while this
    // call lasts.
    window.setRuns(printRun, pdfRun);
    // A test hook receives the ready window and is responsible for driving it; when it returns,
    // the window is destroyed and its outcome read.
    if (m_previewHook)
        m_previewHook(window);
    else
        window.exec();
    // A success when the user only looked, otherwise what the last print or export gave.
    return window.outcome();
}

Error ReportComponent::printTo(const ReportDefinition &definition, Store &store, QPrinter *printer)
{
    RenderOptions options;
    options.today = m_clock;
    // Created only when no hook is set, and kept until renderToPrinter returns because the
    // progress lambda refers to it.
    std::optional<ProgressWindow> window;
    if (m_progressHook) {
        options.progress = m_progressHook;
    } else {
        // The progress window sits over whatever modal window is active, normally the preview, and
        // falls back to the component's parent widget.
        QWidget *parent = QApplication::activeModalWidget();
        window.emplace(parent ? parent : dialogParent());
        // Captures the optional by reference; it was emplaced just above, so window-> is valid for
        // every call.
        options.progress = [&window](qint64 done, qint64 total) { return window->step(done, total); };
    }
    // m_clock may be empty; options.today then carries the empty function along unchanged.
    return renderToPrinter(definition, store, printer, options);
}

} // namespace tivra
