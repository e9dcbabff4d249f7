#include "printing/reportcomponent.h"

#include "data/filesystem.h"
#include "data/store.h"
#include "printing/reportdefinition.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QWidget>

#include <limits>
#include <optional>

namespace tivra {

namespace {

enum class Kind { Int16, Int32, Text };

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
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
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
    explicit ProgressWindow(QWidget *parent)
        : m_dialog(QStringLiteral("Preparazione della stampa…"), QStringLiteral("Annulla"), 0, 1, parent)
    {
        m_dialog.setWindowTitle(QStringLiteral("Stampa"));
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(800);
        m_dialog.setAutoReset(false);
        m_dialog.setValue(0);
    }

    bool step(qint64 done, qint64 total)
    {
        const qint64 most = std::numeric_limits<int>::max();
        const int maximum = int(std::min(total, most));
        const int value = total > most ? int(done * most / total) : int(done);
        m_dialog.setMaximum(std::max(1, maximum));
        if (done < total)
            m_dialog.setLabelText(QStringLiteral("Stampa della pagina %1 di %2…").arg(done + 1).arg(total));
        m_dialog.setValue(value);
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

ReportComponent::ReportComponent(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Report1"));
    m_settings.insert(SelectionFormula, QString());
    m_settings.insert(Destination, kToWindow);
}

ReportComponent::~ReportComponent() = default;

ReportError ReportComponent::setSetting(int number, const QVariant &value)
{
    const std::optional<Kind> kind = kindOf(number);
    if (!kind)
        return {QStringLiteral("La stampa non prevede l'impostazione numero %1.").arg(number)};

    QVariant accepted;
    if (*kind == Kind::Text) {
        if (value.typeId() != QMetaType::QString)
            return {QStringLiteral("L'impostazione %1 della stampa richiede un testo.").arg(number)};
        accepted = value;
    } else {
        const bool wide = *kind == Kind::Int32;
        const qint64 least = wide ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint16>::min();
        const qint64 most = wide ? std::numeric_limits<qint32>::max() : std::numeric_limits<qint16>::max();
        const std::optional<qint64> integer = integerIn(value, least, most);
        if (!integer) {
            return {QStringLiteral("L'impostazione %1 della stampa richiede un numero intero da %2 a %3.")
                        .arg(number)
                        .arg(least)
                        .arg(most)};
        }
        accepted = int(*integer);
    }

    if (number == Destination && accepted.toInt() != kToWindow) {
        return {QStringLiteral("La destinazione di stampa %1 non è disponibile: Tivra stampa solo attraverso "
                               "l'anteprima (destinazione 0).")
                    .arg(accepted.toInt())};
    }
    if (number == SelectionFormula && !accepted.toString().isEmpty()) {
        return {QStringLiteral("La stampa non accetta condizioni di selezione (ricevuta «%1»): vengono stampate "
                               "sempre tutte le scadenze.")
                    .arg(accepted.toString())};
    }
    if (number == Action && accepted.toInt() != kPrintReport) {
        return {QStringLiteral("L'azione di stampa %1 non è disponibile: l'unica azione è 1 (stampa).")
                    .arg(accepted.toInt())};
    }
    m_settings.insert(number, accepted);
    if (number == Action)
        return printReport();
    return {};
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

QWidget *ReportComponent::dialogParent() const
{
    return qobject_cast<QWidget *>(parent());
}

ReportError ReportComponent::printReport()
{
    if (m_printing)
        return {QStringLiteral("È già in corso una stampa: chiudere prima l'anteprima aperta.")};
    const QScopedValueRollback guard(m_printing, true);

    const QString file = m_settings.value(DefinitionFile).toString();
    if (file.isEmpty())
        return {QStringLiteral("Non è stato indicato il modello di stampa da usare.")};
    ReportDefinition definition;
    if (ReportError error = loadDefinition(file, &definition); error.isError())
        return error;

    const QString database = definition.databasePath();
    if (const QString other = otherThanFile(database); !other.isEmpty()) {
        return {QStringLiteral("L'archivio %1, indicato nel modello di stampa %2, non è un file: è %3.")
                    .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(file), other)};
    }
    if (!QFileInfo(database).isFile()) {
        return {QStringLiteral("L'archivio %1, indicato nel modello di stampa %2, non esiste.")
                    .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(file))};
    }
    // The report only reads: a file named by the definition is never created or changed.
    Store store;
    if (const QSqlError error = store.open(database, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly);
        error.isValid())
        return {error.text()};

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Scadenze"));
    applyPageLayout(definition, &printer);
    ReportPages pages;
    if (ReportError error = measurePages(definition, &printer, &pages); error.isError())
        return error;

    QPrintPreviewDialog dialog(&printer, dialogParent());
    dialog.setWindowTitle(QStringLiteral("Anteprima di stampa"));
    if (m_settings.contains(PreviewLeft) && m_settings.contains(PreviewTop))
        dialog.move(m_settings.value(PreviewLeft).toInt(), m_settings.value(PreviewTop).toInt());
    const int width = m_settings.value(PreviewWidth).toInt();
    const int height = m_settings.value(PreviewHeight).toInt();
    if (width > 0 && height > 0)
        dialog.resize(width, height);

    // Every page run, preview or print, replaces the outcome of the one before.
    ReportError outcome;
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [&](QPrinter *target) { outcome = renderPages(definition, store, target); });
    if (m_previewHook)
        m_previewHook(dialog);
    else
        dialog.exec();
    return outcome;
}

ReportError ReportComponent::renderPages(const ReportDefinition &definition, Store &store, QPrinter *printer)
{
    RenderOptions options;
    options.today = m_clock;
    std::optional<ProgressWindow> window;
    if (m_progressHook) {
        options.progress = m_progressHook;
    } else {
        QWidget *parent = QApplication::activeModalWidget();
        window.emplace(parent ? parent : dialogParent());
        options.progress = [&window](qint64 done, qint64 total) { return window->step(done, total); };
    }
    return renderToPrinter(definition, store, printer, options);
}

} // namespace tivra
