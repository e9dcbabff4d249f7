/*
 * Shows a report's pages in a dialog with page navigation, zoom and a one- or two-page view, and
 * hands printing and PDF export to callbacks. PageView lays the pages out in rows of m_columns and
 * derives its zoom factor from the chosen mode and the viewport. It asks the PageRenderer for the
 * pages in view one per event-loop turn and keeps their images at the current page size.
 * PreviewWindow builds the tool bar and buttons and forwards their commands to the view. It
 * mirrors the view's page and zoom back into the controls with their signals blocked, so the two
 * never feed each other in a loop.
 */
#include "printing/previewwindow.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tivra {

namespace {

// The same gap serves as the margin around the pages, the gap between columns and the gap between
// rows. Every rowHeight is a page height plus one kSpacing.
constexpr int kSpacing = 12; // pixels around and between pages
// In ascending order: setZoom clamps to the first and last, zoomIn and zoomOut step through them,
// and the zoom box lists them after the two fit modes.
constexpr double kZoomSteps[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

// A small picture of one sheet or two side by side, for the view buttons.
QIcon sheetsIcon(int sheets)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    if (sheets == 1) {
        painter.drawRect(5, 2, 10, 15);
    } else {
        painter.drawRect(1, 2, 8, 15);
        painter.drawRect(11, 2, 8, 15);
    }
    return QIcon(pixmap);
}

QString percent(double factor)
{
    // 0.75 gives "75%".
    return QStringLiteral("%1%").arg(qRound(factor * 100));
}

} // namespace

// The pages, one or two to a row, in a scrolling column. Only the pages in
// view are drawn, one per turn of the event loop so that the window answers
// meanwhile; their images are dropped once they are out of view.
class PageView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // A count below one is raised to one, so the layout and the page box always have a page to
    // show.
    PageView(const QSizeF &pageSizeMm, const QSizeF &referenceSize, qint64 pageCount,
             PreviewWindow::PageRenderer renderer, QWidget *parent)
        : QAbstractScrollArea(parent)
        , m_pageSizeMm(pageSizeMm)
        , m_referenceSize(referenceSize)
        , m_pageCount(std::max<qint64>(1, pageCount))
        , m_renderer(std::move(renderer))
    {
        setObjectName(QStringLiteral("pagine"));
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
        verticalScrollBar()->setSingleStep(40);
        // Vertical scrolling can change the current page, so it goes through scrolled; horizontal
        // scrolling only needs a repaint.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PageView::scrolled);
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    }

    qint64 pageCount() const { return m_pageCount; }
    // Pages whose images are held now, in ascending order; renderNext drops the ones far from
    // view.
    QList<qint64> kept() const
    {
        QList<qint64> pages = m_images.keys();
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    PreviewWindow::Zoom zoom() const { return m_zoom; }
    double factor() const { return m_factor; }
    int columns() const { return m_columns; }

    // factor matters only for Fixed, clamped to 0.25..4.0; the fit modes compute their own factor
    // in relayout. The top page is taken before the change, so the same page stays in view
    // afterwards.
    void setZoom(PreviewWindow::Zoom zoom, double factor)
    {
        const qint64 page = currentPage();
        m_zoom = zoom;
        if (zoom == PreviewWindow::Zoom::Fixed)
            m_factor = std::clamp(factor, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
        relayout(page);
    }

    void setColumns(int columns)
    {
        const qint64 page = currentPage();
        m_columns = std::clamp(columns, 1, 2);
        relayout(page);
    }

    // The page at the top of the view.
    qint64 currentPage() const
    {
        const double rowHeight = pageSize().height() + kSpacing;
        // Adding a third of a row makes the next row current once its top is within a third of a
        // row of the view's top. With 300-pixel rows and the bar at 200, (200 + 100) / 300 gives
        // row 1: page 2 in one column, page 3 in two.
        const qint64 row = qint64(std::max(0.0, verticalScrollBar()->value() + rowHeight / 3) / rowHeight);
        return std::clamp<qint64>(row * m_columns + 1, 1, m_pageCount);
    }

    void goToPage(qint64 number)
    {
        number = std::clamp<qint64>(number, 1, m_pageCount);
        const double rowHeight = pageSize().height() + kSpacing;
        // With two columns, page 4 sits in row 1 beside page 3, so both scroll to the same place.
        const qint64 row = (number - 1) / m_columns; // pages stand m_columns to a row
        // The last rows may not be able to reach the top, so the value stops at the scroll bar's
        // maximum.
        verticalScrollBar()->setValue(int(std::min<double>(double(row) * rowHeight, verticalScrollBar()->maximum())));
        viewport()->update();
    }

Q_SIGNALS:
    void currentPageChanged(qint64 number);
    void zoomChanged();
    void pageRendered(qint64 number, const QString &problem);

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // The fit modes depend on the viewport, so a resize recomputes the factor and keeps the
        // current page in view.
        relayout(currentPage());
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(viewport());
        const QSizeF size = pageSize();
        const double rowHeight = size.height() + kSpacing;
        const double top = verticalScrollBar()->value();
        const double left = contentLeft() - horizontalScrollBar()->value();
        // The rows crossing the viewport, from the one at its top to the one at its bottom edge.
        // Pages sit one kSpacing below the start of their row.
        const qint64 firstRow = qint64(std::max(0.0, top - kSpacing) / rowHeight);
        const qint64 lastRow = qint64((top + viewport()->height()) / rowHeight);
        QList<qint64> missing;
        for (qint64 row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < m_columns; ++column) {
                const qint64 number = row * m_columns + column + 1;
                if (number > m_pageCount)
                    break;
                const QRectF box(left + column * (size.width() + kSpacing), kSpacing + row * rowHeight - top,
                                 size.width(), size.height());
                if (!box.intersects(event->rect()))
                    continue;
                // A translucent shadow, 2 pixels down and to the right.
                painter.fillRect(box.translated(2, 2), QColor(0, 0, 0, 60));
                const auto image = m_images.constFind(number);
                // An image of another size is not drawn; the page shows a placeholder and is
                // rendered again.
                if (image != m_images.constEnd() && image->size() == box.size().toSize()) {
                    painter.drawImage(box.topLeft(), *image);
                } else {
                    painter.fillRect(box, Qt::white);
                    painter.setPen(Qt::gray);
                    painter.drawText(box, Qt::AlignCenter, QStringLiteral("Pagina %1…").arg(number));
                    missing.append(number);
                }
            }
        }
        // m_wanted is replaced on every paint, so a page scrolled out of view before its turn is
        // never rendered.
        m_wanted = missing;
        // At most one renderNext is queued at a time, and the repaint it causes queues the next
        // one.
        if (!m_wanted.isEmpty() && !m_renderQueued) {
            m_renderQueued = true;
            QTimer::singleShot(0, this, &PageView::renderNext);
        }
    }

private:
    // The size of a page on screen at the current zoom, in whole pixels.
    QSizeF pageSize() const
    {
        // Logical DPI turns millimetres into pixels and the factor scales them. A 210 mm width at
        // 96 dpi and factor 1 gives floor(793.7) = 793 pixels.
        const double pixelsPerMm = logicalDpiX() / 25.4 * m_factor;
        return QSizeF(std::floor(m_pageSizeMm.width() * pixelsPerMm), std::floor(m_pageSizeMm.height() * pixelsPerMm));
    }

    // Each column takes a page plus the gap to its left, and one margin closes the right side: a
    // single 793-pixel column makes 817.
    double contentWidth() const { return m_columns * (pageSize().width() + kSpacing) + kSpacing; }

    double contentLeft() const
    {
        // Centres the pages when the viewport is wider than they are, and otherwise keeps a
        // kSpacing margin. A 1000-pixel viewport with 817 pixels of content gives 103.5.
        return std::max(double(kSpacing), (viewport()->width() - contentWidth()) / 2 + kSpacing);
    }

    void relayout(qint64 page)
    {
        const double screenPerMm = logicalDpiX() / 25.4;
        // The viewport as if no scroll bar took room from it, less the spacing.
        const double width
            = maximumViewportSize().width() - verticalScrollBar()->sizeHint().width() - (m_columns + 1) * kSpacing;
        const double height = maximumViewportSize().height() - 2 * kSpacing;
        // Fit width divides the free width by the pages' width at factor 1. 1000 pixels less a
        // 16-pixel scroll bar and two margins leave 960; a 210 mm page at 96 dpi is 793.7 pixels
        // wide, so the factor is about 1.21. Fit page takes the smaller of this and the height
        // ratio, so a whole page shows.
        const double fitWidth = std::max(1.0, width) / (m_columns * m_pageSizeMm.width() * screenPerMm);
        const double fitHeight = std::max(1.0, height) / (m_pageSizeMm.height() * screenPerMm);
        if (m_zoom == PreviewWindow::Zoom::FitWidth)
            m_factor = fitWidth;
        else if (m_zoom == PreviewWindow::Zoom::FitPage)
            m_factor = std::min(fitWidth, fitHeight);
        // The scroll range is an int: a very long report keeps its pages smaller.
        const qint64 rows = (m_pageCount + m_columns - 1) / m_columns;
        // For one column and 1,000,000 pages the limit is about 1074 pixels a row. An A4 row at 96
        // dpi and factor 1 is about 1134, so the factor drops to about 0.95.
        const double rowLimit = (std::numeric_limits<int>::max() / 2.0) / double(rows);
        const double screenRow = m_pageSizeMm.height() * screenPerMm + kSpacing;
        if (screenRow * m_factor > rowLimit)
            m_factor = rowLimit / screenRow;
        // A floor of 0.05 keeps a page from shrinking to nothing, however small the viewport or
        // long the report.
        m_factor = std::max(m_factor, 0.05);

        const QSizeF size = pageSize();
        const double contentHeight = rows * (size.height() + kSpacing) + kSpacing;
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setRange(0, int(std::max(0.0, contentHeight - viewport()->height())));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, int(std::max(0.0, contentWidth() - viewport()->width())));
        // Images are drawn only at the exact current size, so a new size drops them all.
        if (size != m_imageSize) {
            m_images.clear();
            m_imageSize = size;
        }
        // At the new size the old scroll value points at another page, so the page taken before
        // the change is restored.
        goToPage(page);
        // PreviewWindow updates its zoom box and view buttons on this signal.
        Q_EMIT zoomChanged();
    }

    void scrolled()
    {
        const qint64 page = currentPage();
        // currentPageChanged fires only when the top page actually changes, not on every scroll
        // step.
        if (page != m_shownPage) {
            m_shownPage = page;
            Q_EMIT currentPageChanged(page);
        }
        viewport()->update();
    }

    // Draws the first page still wanted, keeps it and drops the images far
    // from the view; the next one waits for the next turn.
    void renderNext()
    {
        m_renderQueued = false;
        if (m_wanted.isEmpty())
            return;
        const qint64 number = m_wanted.takeFirst();
        const QSizeF size = pageSize();
        QString problem;
        // The renderer gets the scale from the reference size to the on-screen page size. An image
        // of any other size is stretched so that paintEvent will draw it.
        QImage image = m_renderer(number, size.width() / m_referenceSize.width(), &problem);
        if (image.size() != size.toSize())
            image = image.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_images.insert(number, image);
        const qint64 first = currentPage();
        // Keeps one row above the current page and, below it, as many rows as fill the viewport
        // plus one. In one column with a 900-pixel view and 1134-pixel rows, 900 / 1134 is 0, so
        // span is 2 and pages first − 1 to first + 2 stay.
        const qint64 span = m_columns * (1 + qint64(viewport()->height() / (size.height() + kSpacing)) + 1);
        for (auto it = m_images.begin(); it != m_images.end();) {
            if (it.key() < first - m_columns || it.key() > first + span)
                it = m_images.erase(it);
            else
                ++it;
        }
        // The repaint finds the pages still missing and queues the next render.
        viewport()->update();
        // A non-empty problem reaches the window's warning label.
        Q_EMIT pageRendered(number, problem);
    }

    QSizeF m_pageSizeMm;
    QSizeF m_referenceSize;
    qint64 m_pageCount;
    PreviewWindow::PageRenderer m_renderer;
    PreviewWindow::Zoom m_zoom = PreviewWindow::Zoom::FitWidth;
    double m_factor = 1.0;
    int m_columns = 1;
    QHash<qint64, QImage> m_images;
    QSizeF m_imageSize;
    QList<qint64> m_wanted;
    bool m_renderQueued = false;
    qint64 m_shownPage = 1;
};

PreviewWindow::PreviewWindow(const QSizeF &pageSizeMm, const QSizeF &referenceSize, qint64 pageCount,
                             PageRenderer renderer, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Anteprima di stampa"));
    setSizeGripEnabled(true);
    // The view takes the renderer from here on, and every page image comes from it.
    m_view = new PageView(pageSizeMm, referenceSize, pageCount, std::move(renderer), this);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("barraAnteprima"));
    bar->setIconSize(QSize(20, 20));
    // Adds a tool bar action with a standard style icon, a tool tip and an object name, connected
    // to slot.
    const auto action = [this, bar](QStyle::StandardPixmap icon, const QString &tip, const QString &name, auto slot) {
        QAction *added = bar->addAction(style()->standardIcon(icon), tip, this, slot);
        added->setObjectName(name);
        return added;
    };
    action(QStyle::SP_MediaSkipBackward, QStringLiteral("Prima pagina"), QStringLiteral("primaPagina"),
           [this] { goToPage(1); });
    action(QStyle::SP_MediaSeekBackward, QStringLiteral("Pagina precedente"), QStringLiteral("paginaPrecedente"),
           [this] { goToPage(currentPage() - 1); });
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("numeroPagina"));
    m_pageBox->setToolTip(QStringLiteral("Numero della pagina"));
    m_pageBox->setAccessibleName(QStringLiteral("Numero della pagina"));
    // The spin box holds an int, so for a longer report the box stops at int's maximum; showPage
    // caps the shown number the same way.
    m_pageBox->setRange(1, int(std::min<qint64>(m_view->pageCount(), std::numeric_limits<int>::max())));
    // Without keyboard tracking, typing "12" jumps once, to page 12, on Enter or loss of focus,
    // and not first to page 1.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignRight);
    bar->addWidget(m_pageBox);
    m_pageCountLabel = new QLabel(QStringLiteral(" di %1 ").arg(m_view->pageCount()), this);
    m_pageCountLabel->setObjectName(QStringLiteral("totalePagine"));
    bar->addWidget(m_pageCountLabel);
    action(QStyle::SP_MediaSeekForward, QStringLiteral("Pagina successiva"), QStringLiteral("paginaSuccessiva"),
           [this] { goToPage(currentPage() + 1); });
    action(QStyle::SP_MediaSkipForward, QStringLiteral("Ultima pagina"), QStringLiteral("ultimaPagina"),
           [this] { goToPage(m_view->pageCount()); });
    bar->addSeparator();

    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoom"));
    m_zoomBox->setToolTip(QStringLiteral("Ingrandimento"));
    m_zoomBox->addItem(QStringLiteral("Adatta alla larghezza"));
    m_zoomBox->addItem(QStringLiteral("Adatta alla pagina"));
    for (const double step : kZoomSteps)
        m_zoomBox->addItem(percent(step), step);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(m_zoomBox);
    // The zoom actions also answer the platform's zoom shortcuts.
    QAction *zoomOutAction = bar->addAction(QStringLiteral("−"), this, &PreviewWindow::zoomOut);
    zoomOutAction->setObjectName(QStringLiteral("riduci"));
    zoomOutAction->setToolTip(QStringLiteral("Riduci"));
    zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    QAction *zoomInAction = bar->addAction(QStringLiteral("+"), this, &PreviewWindow::zoomIn);
    zoomInAction->setObjectName(QStringLiteral("ingrandisci"));
    zoomInAction->setToolTip(QStringLiteral("Ingrandisci"));
    zoomInAction->setShortcut(QKeySequence::ZoomIn);
    bar->addSeparator();
    QAction *one = bar->addAction(sheetsIcon(1), QStringLiteral("Una pagina"), this, [this] { setTwoPages(false); });
    one->setObjectName(QStringLiteral("unaPagina"));
    one->setCheckable(true);
    QAction *two = bar->addAction(sheetsIcon(2), QStringLiteral("Due pagine"), this, [this] { setTwoPages(true); });
    two->setObjectName(QStringLiteral("duePagine"));
    two->setCheckable(true);
    // The tool buttons behind the two actions are kept so that setTwoPages and showZoom can check
    // one and uncheck the other.
    m_onePageButton = qobject_cast<QToolButton *>(bar->widgetForAction(one));
    m_twoPagesButton = qobject_cast<QToolButton *>(bar->widgetForAction(two));

    // The buttons that end the preview sit in their own row, never hidden
    // behind the tool bar's overflow.
    m_problemLabel = new QLabel(this);
    m_problemLabel->setObjectName(QStringLiteral("avviso"));
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setStyleSheet(QStringLiteral("color: #a00000"));
    m_printButton = new QPushButton(QStringLiteral("Stampa…"), this);
    m_printButton->setObjectName(QStringLiteral("stampa"));
    m_printButton->setShortcut(QKeySequence::Print);
    m_pdfButton = new QPushButton(QStringLiteral("Esporta PDF…"), this);
    m_pdfButton->setObjectName(QStringLiteral("esportaPdf"));
    auto *closeButton = new QPushButton(QStringLiteral("Chiudi"), this);
    closeButton->setObjectName(QStringLiteral("chiudi"));
    // In a dialog, Enter presses an auto-default button, so Enter in the page box would otherwise
    // print instead of only moving.
    for (QPushButton *button : {m_printButton, m_pdfButton, closeButton})
        button->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_problemLabel, 1);
    buttons->addWidget(m_printButton);
    buttons->addWidget(m_pdfButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    // showPage blocks this box's signals, so moving the view does not come back here as a second
    // jump.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) { goToPage(value); });
    // activated fires only on the user's choice, never on showZoom's setCurrentIndex. Indices 0
    // and 1 are the fit modes; the rest carry their factor as item data.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            setZoom(Zoom::FitWidth);
        else if (index == 1)
            setZoom(Zoom::FitPage);
        else
            setZoom(Zoom::Fixed, m_zoomBox->itemData(index).toDouble());
    });
    connect(m_view, &PageView::currentPageChanged, this, &PreviewWindow::showPage);
    connect(m_view, &PageView::zoomChanged, this, &PreviewWindow::showZoom);
    connect(m_view, &PageView::pageRendered, this, [this](qint64 number, const QString &problem) {
        if (!problem.isEmpty())
            showProblem(problem);
        Q_EMIT pageRendered(number);
    });
    // Print and export go through runAndClose, which ignores clicks while a run is under way.
    connect(m_printButton, &QPushButton::clicked, this, [this] { runAndClose(m_print); });
    connect(m_pdfButton, &QPushButton::clicked, this, [this] { runAndClose(m_pdf); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the controls to the view's starting state before anything has scrolled.
    showPage(1);
    showZoom();
    m_view->setFocus();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::setRuns(Run print, Run pdf)
{
    m_print = std::move(print);
    m_pdf = std::move(pdf);
}

qint64 PreviewWindow::pageCount() const
{
    return m_view->pageCount();
}

qint64 PreviewWindow::currentPage() const
{
    return m_view->currentPage();
}

void PreviewWindow::goToPage(qint64 number)
{
    m_view->goToPage(number);
    // Shows the page the view settled on, which after clamping may differ from number.
    showPage(m_view->currentPage());
}

PreviewWindow::Zoom PreviewWindow::zoom() const
{
    return m_view->zoom();
}

double PreviewWindow::zoomFactor() const
{
    return m_view->factor();
}

void PreviewWindow::setZoom(Zoom zoom, double factor)
{
    m_view->setZoom(zoom, factor);
}

void PreviewWindow::zoomIn()
{
    for (const double step : kZoomSteps) {
        // The tolerance skips a step equal to the factor up to rounding: from 1.0 the next step is
        // 1.5, and from a fitted 1.21 it is also 1.5. At 4.0 nothing changes.
        if (step > zoomFactor() * 1.001) {
            setZoom(Zoom::Fixed, step);
            return;
        }
    }
}

void PreviewWindow::zoomOut()
{
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
        // From a fitted 1.21 this gives 1.0, and from 1.0 it gives 0.75; at 0.25 nothing changes.
        if (*it < zoomFactor() * 0.999) {
            setZoom(Zoom::Fixed, *it);
            return;
        }
    }
}

bool PreviewWindow::twoPages() const
{
    return m_view->columns() == 2;
}

void PreviewWindow::setTwoPages(bool two)
{
    m_view->setColumns(two ? 2 : 1);
    m_onePageButton->setChecked(!two);
    m_twoPagesButton->setChecked(two);
}

QList<qint64> PreviewWindow::pagesKept() const
{
    return m_view->kept();
}

void PreviewWindow::runAndClose(const Run &run)
{
    // Without a callback the button does nothing. m_running drops a second click that arrives
    // while the first run is still going, for instance through a nested event loop of a dialog the
    // run opens.
    if (!run || m_running)
        return;
    m_running = true;
    // The run may close and delete the window; the guard sees that, and no member is touched
    // afterwards.
    const QPointer<PreviewWindow> alive(this);
    const std::optional<Error> outcome = run();
    if (!alive)
        return;
    m_running = false;
    // An empty outcome leaves the preview open. Any Error, success or failure, is kept for the
    // caller and the dialog is accepted.
    if (!outcome)
        return;
    m_outcome = *outcome;
    accept();
}

void PreviewWindow::showPage(qint64 number)
{
    // Blocking the box keeps this display update from calling goToPage back.
    const QSignalBlocker blocker(m_pageBox);
    m_pageBox->setValue(int(std::min<qint64>(number, std::numeric_limits<int>::max())));
}

void PreviewWindow::showZoom()
{
    const QSignalBlocker blocker(m_zoomBox);
    if (zoom() == Zoom::FitWidth) {
        m_zoomBox->setCurrentIndex(0);
    } else if (zoom() == Zoom::FitPage) {
        m_zoomBox->setCurrentIndex(1);
    } else {
        // A factor that is not among the steps, such as one relayout lowered for a long report,
        // leaves the box showing its previous choice.
        const int index = m_zoomBox->findData(zoomFactor());
        if (index >= 0)
            m_zoomBox->setCurrentIndex(index);
    }
    m_onePageButton->setChecked(!twoPages());
    m_twoPagesButton->setChecked(twoPages());
}

void PreviewWindow::showProblem(const QString &problem)
{
    m_problemLabel->setText(problem);
}

} // namespace tivra

#include "previewwindow.moc"
