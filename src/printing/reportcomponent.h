#pragma once

#include "printing/reporterror.h"
#include "printing/reportrenderer.h"

#include <QHash>
#include <QObject>
#include <QVariant>

#include <functional>

class QPrintPreviewDialog;
class QPrinter;
class QWidget;

namespace tivra {

struct ReportDefinition;
class Store;

// The report component of the main window, Report1: it takes numbered
// settings and, when told to, prints every entry of the book through a print
// preview. It reads the entries itself, from the book named by the report
// definition, and never shows an error box: every problem comes back to the
// caller as a ReportError.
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

    // Receives the configured preview, with its paintRequested already
    // connected, in place of running it modally.
    using PreviewHook = std::function<void(QPrintPreviewDialog &dialog)>;

    // Promises a component named "Report1"; a widget parent also parents the
    // preview window. Never fails.
    explicit ReportComponent(QObject *parent = nullptr);
    ~ReportComponent() override;

    // Promises to take the value of one numbered setting; setting Action to 1
    // prints the report and gives its outcome. Fails with an Italian message,
    // keeping the previous value, for an unknown number, a value of the wrong
    // type or range, a destination other than the preview, a non-empty
    // selection or an action other than 1.
    ReportError setSetting(int number, const QVariant &value);

    // Promises the value last accepted for a setting; an invalid QVariant for
    // one never set. Never fails.
    QVariant setting(int number) const;

    // Promises to print every entry of the book through the preview and to
    // give the outcome of the last page run the preview made. Fails with an
    // Italian message when the definition file is missing or wrong, the book
    // cannot be opened or read, the pages cannot be produced or the user
    // stopped them; also when a report is already being printed.
    ReportError printReport();

    // Promises to replace running the preview with hook (tests); an empty
    // hook restores the modal preview. Never fails.
    void setPreviewHook(PreviewHook hook);

    // Promises to report progress to hook instead of a progress window that
    // appears on long reports; an empty hook restores the window. Never fails.
    void setProgressHook(ProgressHook hook);

    // Promises to take the print date from clock; an empty clock restores the
    // system date. Never fails.
    void setClock(std::function<QDate()> clock);

private:
    ReportError renderPages(const ReportDefinition &definition, Store &store, QPrinter *printer);
    QWidget *dialogParent() const;

    QHash<int, QVariant> m_settings;
    PreviewHook m_previewHook;
    ProgressHook m_progressHook;
    std::function<QDate()> m_clock;
    bool m_printing = false;
};

} // namespace tivra
