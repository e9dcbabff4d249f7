#pragma once

#include "data/error.h"
#include "printing/reportrenderer.h"

#include <QHash>
#include <QObject>
#include <QRect>
#include <QVariant>

#include <functional>

class QPrinter;
class QWidget;

namespace tivra {

class PreviewWindow;
class Store;
struct ReportDefinition;

// The report component of the main window, Report1: it shows every entry of
// the book in a print preview, from which the user prints or exports a PDF
// file. It reads the entries itself, from the book named by the report
// definition, and never shows an error box: every problem comes back to the
// caller as a Error.
class ReportComponent : public QObject {
    Q_OBJECT

public:
    // The numbers of the settings it understands.
    enum Setting : int {
        DefinitionFile = 3, // text: the report definition file
        PreviewLeft = 4, // 16-bit: preview window position and size, in pixels
        PreviewTop = 5,
        PreviewWidth = 6,
        PreviewHeight = 7,
        SelectionFormula = 13, // text: must stay empty, every entry is printed
        Action = 17, // 16-bit: 1 prints the report now
        Destination = 24, // 32-bit: 0 is the preview window
    };
    static constexpr int kToWindow = 0;
    static constexpr int kPrintReport = 1;

    // Receives the preview, ready to be shown, in place of running it modally.
    using PreviewHook = std::function<void(PreviewWindow &preview)>;

    // The dialogs the preview opens: the system print dialog, which sets up
    // printer and says whether to go on, and the save dialog, which gives the
    // PDF file or an empty text when the user declined.
    struct Dialogs {
        std::function<bool(QPrinter *printer, QWidget *parent)> print;
        std::function<QString(QWidget *parent)> pdfFile;
    };

    // A component named "Report1"; a widget parent also parents the preview.
    explicit ReportComponent(QObject *parent = nullptr);
    ~ReportComponent() override;

    // Shows every entry of the book named by definitionFile in the preview,
    // placed and sized as preview when that is a valid rectangle, and gives
    // the outcome of the print or export run from it (a success when the
    // user only looked). Fails with an Italian message when the definition
    // is missing or wrong, the book cannot be opened or read, the pages
    // cannot be produced or the user stopped them (cancelled is then set);
    // also when a report is already being shown.
    Error print(const QString &definitionFile, const QRect &preview);

    // Takes the value of one numbered setting; setting Action to 1 runs print
    // with the settings given so far. Fails with an Italian message, keeping
    // the previous value, for an unknown number, a value of the wrong type or
    // range, a destination other than the preview, a non-empty selection or
    // an action other than 1.
    Error setSetting(int number, const QVariant &value);

    // The value last accepted for a setting; an invalid QVariant for one never set.
    QVariant setting(int number) const;

    // Hands the preview to hook instead of running it (tests); an empty hook
    // restores the modal preview.
    void setPreviewHook(PreviewHook hook);

    // Reports printing progress to hook instead of the progress window that
    // appears on long reports; an empty hook restores the window.
    void setProgressHook(ProgressHook hook);

    // Takes the print date from clock; an empty clock restores the system date.
    void setClock(std::function<QDate()> clock);

    // Replaces the dialogs the preview opens; an empty one restores the real dialog.
    void setDialogs(Dialogs dialogs);

private:
    Error printTo(const ReportDefinition &definition, Store &store, QPrinter *printer);
    QWidget *dialogParent() const;

    QHash<int, QVariant> m_settings;
    PreviewHook m_previewHook;
    ProgressHook m_progressHook;
    std::function<QDate()> m_clock;
    Dialogs m_dialogs;
    bool m_printing = false;
};

} // namespace tivra
