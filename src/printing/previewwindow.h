#pragma once

#include "data/error.h"

#include <QDialog>
#include <QImage>
#include <QSizeF>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tivra {

class PageView;

// The print preview: pages are drawn only when they come into view, so it
// opens at once on a book of any size. Navigation, zoom, one or two pages
// side by side, and the buttons that print or export the report.
class PreviewWindow : public QDialog {
    Q_OBJECT

public:
    // Draws page number (from 1) at scale, in image pixels per pixel of the
    // reference page; a problem it met goes to *problem, shown under the pages.
    using PageRenderer = std::function<QImage(qint64 number, double scale, QString *problem)>;
    // Prints or exports the report; nullopt when the user declined the dialog.
    using Run = std::function<std::optional<Error>()>;

    enum class Zoom { FitWidth, FitPage, Fixed };

    // pageSize is the whole sheet in millimetres and referenceSize the same
    // sheet in the pixels renderer works in.
    PreviewWindow(const QSizeF &pageSizeMm, const QSizeF &referenceSize, qint64 pageCount, PageRenderer renderer,
                  QWidget *parent = nullptr);
    ~PreviewWindow() override;

    void setRuns(Run print, Run pdf);

    qint64 pageCount() const;
    qint64 currentPage() const;
    void goToPage(qint64 number);

    Zoom zoom() const;
    double zoomFactor() const; // shown size against the sheet's real size on screen
    void setZoom(Zoom zoom, double factor = 1.0);
    void zoomIn();
    void zoomOut();

    bool twoPages() const;
    void setTwoPages(bool two);

    // The pages kept as images now.
    QList<qint64> pagesKept() const;

    // What the last print or export gave; a success when none ran.
    const Error &outcome() const { return m_outcome; }

Q_SIGNALS:
    // A page was drawn and shown.
    void pageRendered(qint64 number);

private:
    void runAndClose(const Run &run);
    void showPage(qint64 number);
    void showZoom();
    void showProblem(const QString &problem);

    PageView *m_view = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QToolButton *m_onePageButton = nullptr;
    QToolButton *m_twoPagesButton = nullptr;
    QLabel *m_problemLabel = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_pdfButton = nullptr;
    Run m_print;
    Run m_pdf;
    Error m_outcome;
    bool m_running = false;
};

} // namespace tivra
