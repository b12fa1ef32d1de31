#include "app/unit1.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextBrowser>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "inforows/inforows.h"
#include "app/backdrop.h"
#include "app/pagebar.h"
#include "app/unitabout.h"
#include "browse/paintcachedelegate.h"
#include "browse/sizecachedelegate.h"
#include "image/ieformatdesc.h"
#include "image/ieformats.h"
#include "image/ieproc.h"
#include "imageio/iecodecs.h"
#include "imageio/iepages.h"
#include "imageio/imageio.h"
#include "view/imageproc.h"
#include "view/imageview.h"

namespace corvane {

int LastHintRow = 0;
TForm1* Form1 = nullptr;
std::function<void(QWidget* parent, const QString& message)> ExceptionDisplay;

namespace {

// The type box's filter: "All graphics" first, then one entry per format, as the descriptors place them.
std::string GraphicsFilter() {
    std::vector<const TIEFormatDescriptor*> formats(IEFormatDescriptors().begin(), IEFormatDescriptors().end());
    std::stable_sort(formats.begin(), formats.end(),
                     [](const auto* a, const auto* b) { return a->FilterPosition < b->FilterPosition; });
    std::string all, each;
    for (const TIEFormatDescriptor* f : formats) {
        std::string masks;
        for (const char* e = f->Extensions; *e;) {
            const char* end = std::strchr(e, ';');
            if (!end) end = e + std::strlen(e);
            if (!masks.empty()) masks += ';';
            masks += "*.";
            for (const char* c = e; c < end; ++c) masks += char(std::tolower(static_cast<unsigned char>(*c)));
            e = *end ? end + 1 : end;
        }
        all += (all.empty() ? "" : ";") + masks;
        each += std::string("|") + f->FullName + " (" + f->Extensions + ")|" + masks;
    }
    return "All graphics|" + all + each;
}

// The smallest window, in pixels at 96 dots per inch: every control whole, the status text
// on its lines, the Common Info rows in view.
constexpr int kMinClientWidth = 640;
constexpr int kMinClientHeight = 480;
constexpr double kFirstSizeOfScreen = 0.8; // the first window takes this share of the screen
// The first split of the width: files, preview with Common Info, Special Info.
constexpr int kFilesShare = 27;
constexpr int kPreviewShare = 33;
constexpr int kSpecialShare = 40;
constexpr int kStatusMaxLines = 10;

enum : int { kColParameter = 0, kColValue = 1, kColHelp = 2 };
enum : int { kPageStatus = 0, kPageProgress = 1 };
const char* const kLoadCancelled = "The load was cancelled.";
// How often a load lets the window's events through, in milliseconds.
constexpr int kLoadEventsIntervalMs = 30;
// The progress bar is painted at most once in this many milliseconds (a frame at 60 Hz).
constexpr int kBarFrameMs = 16;

const char* const kIncompleteRead = "The file could not be read completely.";
// A layout the reader does not decode: the header was read, the picture was not.
const char* const kNotShown = "The picture could not be shown.";
const char* const kUnreadable = "The file could not be read.";
const char* const kEndsEarly = "The file ends early; the missing part is shown blank.";

// Texts from files are 8-bit strings in no declared encoding: shown as UTF-8 when they are
// valid UTF-8, else byte for byte as Latin-1.
QString FromRowText(const std::string& s) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(s.data(), qsizetype(s.size())));
    if (utf8.hasError()) text = QString::fromLatin1(s.data(), qsizetype(s.size()));
    return text;
}

void SetCell(QTableWidget* list, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = list->item(row, column)) {
        item->setText(text);
        return;
    }
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    list->setItem(row, column, item);
}

// Handlers run from the event loop; what they raise is shown like any exception that
// reaches the application, and the handler's remaining steps do not run.
template <class F>
void Guarded(QWidget* parent, F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(parent, &e);
    } catch (...) {
        ShowException(parent, nullptr);
    }
}

QString NamePart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return QFile::decodeName(QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
}

QString DurationText(qint64 ms) {
    if (ms < 1000) return QString("%1 ms").arg(ms);
    return QString("%1 s").arg(double(ms) / 1000.0, 0, 'f', 2);
}

// One copied line holds one row: tabs and line breaks inside a cell would split it.
QString OneLine(QString text) {
    for (QChar& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Runs its action when the scope ends, also when an exception leaves it.
template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F f) : fAction(std::move(f)) {}
    ~TScopeExit() { fAction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F fAction;
};

} // namespace

void ShowException(QWidget* parent, const std::exception* e) {
    const QString message = e ? QString::fromLocal8Bit(e->what()) : QString();
    if (ExceptionDisplay) {
        ExceptionDisplay(parent, message);
        return;
    }
    QMessageBox::critical(parent, QCoreApplication::applicationName(), message);
}

// ---- TFilterComboBox ----

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {}

void TFilterComboBox::SetFilter(const std::string& filter) {
    fFilter = filter;
    const QStringList parts = QString::fromStdString(filter).split('|');
    const QSignalBlocker quiet(this);
    clear();
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) addItem(parts[i], parts[i + 1]);
}

std::string TFilterComboBox::GetMask() {
    if (count() == 0) return "*.*";
    if (currentIndex() < 0) setCurrentIndex(count() - 1);
    return itemData(currentIndex()).toString().toStdString();
}

void TFilterComboBox::keyPressEvent(QKeyEvent* event) {
    // The list drops down at the first typed character, which then picks the entry.
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (AutoDropDown && typed && view() && !view()->isVisible()) {
        showPopup();
        if (view()->isVisible()) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
            QCoreApplication::sendEvent(view(), &copy);
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

// ---- TForm1 ----

// While a load runs, the window lets its events through now and then so that its progress
// paints; user input is held back. Esc leaves the load; so does a click or a key in the file
// list, which the list is given once the load is over.
class TLoadInputFilter : public QObject {
public:
    explicit TLoadInputFilter(TForm1* form) : fForm(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
        const bool button = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::MouseButtonDblClick;
        if (!key && !button && type != QEvent::ShortcutOverride && type != QEvent::Wheel &&
            type != QEvent::ContextMenu && type != QEvent::MouseMove)
            return false;
        if (key && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (type == QEvent::KeyPress) fForm->CancelLoad();
            return true;
        }
        const bool toList = watched == fForm->FileListView1 || watched == fForm->FileListView1->viewport();
        if (toList && (key || button)) {
            if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) fForm->CancelLoad();
            fDeferred.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
        }
        return true;
    }

    // Gives the held-back input to the list, in its order.
    void Replay() {
        for (auto& [target, event] : fDeferred)
            if (target) QCoreApplication::postEvent(target, event.release());
        fDeferred.clear();
    }

private:
    TForm1* fForm;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> fDeferred;
};

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName("Form1");
    fScale = std::max(0.5, logicalDpiY() / 96.0);
    const TStartPlace start = ResolveStartPath(StartPath);
    TDirectoryTreeView::StartFolder = start.Folder;
    fLoadInput = std::make_unique<TLoadInputFilter>(this);
    HelpFile = HelpFileName();
    CreateComponents();
    if (!start.File.empty())
        QTimer::singleShot(0, this, [this, name = start.File] { Guarded(this, [&] { SelectFileNamed(name); }); });

    // The window's own record was made with the components, before this: its codec fields stay
    // null and the GIF and TIFF readers take the installed defaults.
    IEInstallDefaultCodecs();

    setWindowTitle(QCoreApplication::applicationName());
    RestoreLayout();
}

TForm1::~TForm1() {
    // The components outlive this body; what they report while they go down finds no window.
    disconnect(DirectoryTreeView1, nullptr, this, nullptr);
    disconnect(FileListView1, nullptr, this, nullptr);
    // The I/O component holds the view's raster; it goes first.
    ImageIO1.reset();
    if (Form1 == this) Form1 = nullptr;
}

int TForm1::Scaled(int designPixels) const { return int(designPixels * fScale + 0.5); }

void TForm1::CreateComponents() {
    BtnOk = new QPushButton("&Exit", this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // Enter is for reading rows, never for leaving: Exit is no default button (Ctrl+Q is its key).
    BtnOk->setAutoDefault(false);
    BtnOk->setDefault(false);
    BtnOk->setMinimumSize(Scaled(90), Scaled(25));

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    auto* panel1Layout = new QHBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);

    Splitter2 = new QSplitter(Qt::Horizontal, Panel1);
    Splitter2->setObjectName("Splitter2");
    Splitter2->setHandleWidth(Scaled(8));
    Splitter2->setChildrenCollapsible(false);
    panel1Layout->addWidget(Splitter2);

    Files = new QGroupBox("Files", Splitter2);
    Files->setObjectName("Files");
    auto* filesLayout = new QVBoxLayout(Files);
    filesLayout->setContentsMargins(Scaled(2), Scaled(2), Scaled(2), Scaled(2));
    Splitter1 = new QSplitter(Qt::Vertical, Files);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(Scaled(8));
    Splitter1->setChildrenCollapsible(false);
    filesLayout->addWidget(Splitter1);
    // The tree builds its root and selects the current drive as soon as it has a parent.
    DirectoryTreeView1 = new TDirectoryTreeView(Splitter1);
    DirectoryTreeView1->setObjectName("DirectoryTreeView1");
    DirectoryTreeView1->SetReadOnly(true);
    DirectoryTreeView1->setIndentation(Scaled(19));
    // Deep folders scroll sideways instead of losing their names.
    DirectoryTreeView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    DirectoryTreeView1->header()->setStretchLastSection(false);
    FileListView1 = new TFileListView(Splitter1);
    FileListView1->setObjectName("FileListView1");
    FileListView1->SetVirtual(true);
    FileListView1->SetReadOnly(true);
    FileListView1->SetShowROFiles(true);
    FileListView1->header()->resizeSection(0, Scaled(150));
    Files->setMinimumWidth(Scaled(150));
    // The size column holds its widest text, "1023 Bytes", at the right edge of the pane; the
    // names take the rest of its width.
    const int sizeTextWidth = FileListView1->fontMetrics().horizontalAdvance(QStringLiteral("1023 Bytes"));
    FileListView1->header()->setStretchLastSection(false);
    FileListView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    FileListView1->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    FileListView1->header()->resizeSection(
        1, sizeTextWidth + 2 * FileListView1->style()->pixelMetric(QStyle::PM_HeaderMargin) + Scaled(12));
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({Scaled(146), Scaled(425 - 146 - 8)});

    Splitter4 = new QSplitter(Qt::Horizontal, Splitter2);
    Splitter4->setObjectName("Splitter4");
    Splitter4->setHandleWidth(Scaled(7));
    Splitter4->setChildrenCollapsible(false);

    Panel2 = new QWidget(Splitter4);
    Panel2->setObjectName("Panel2");
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    Splitter3 = new QSplitter(Qt::Vertical, Panel2);
    Splitter3->setObjectName("Splitter3");
    Splitter3->setHandleWidth(Scaled(8));
    Splitter3->setChildrenCollapsible(false);
    panel2Layout->addWidget(Splitter3);
    ImageView1 = new TImageView(Splitter3);
    ImageView1->setObjectName("ImageView1");
    ImageView1->setMinimumHeight(Scaled(60));
    CommonInfoBox = new QGroupBox("Common Info ", Splitter3);
    CommonInfoBox->setObjectName("CommonInfoBox");
    auto* commonLayout = new QVBoxLayout(CommonInfoBox);
    commonLayout->setContentsMargins(Scaled(2), Scaled(2), Scaled(2), Scaled(2));
    CommonInfoList = new QTableWidget(CommonInfoBox);
    CommonInfoList->setObjectName("CommonInfoList");
    PageBar1 = new TPageBar(CommonInfoBox);
    commonLayout->addWidget(PageBar1, 0);
    commonLayout->addWidget(CommonInfoList, 1);
    // The status line and the progress bar share one place: switching between them needs no
    // new layout, which a synchronous load could not wait for.
    StatusStack = new QStackedWidget(CommonInfoBox);
    StatusStack->setObjectName("StatusStack");
    // The line sits on a page of its own without a layout: a new text asks nothing of the window's
    // layout (FitStatusLine changes the place's height when the text needs another). Both pages
    // paint the box beneath them themselves, so that a new text or a step of the bar repaints only
    // the page.
    auto* statusPage = new TBackdropPage(StatusStack);
    StatusLine = new QLabel(statusPage);
    StatusLine->setObjectName("StatusLine");
    // One line for the file, one for what went wrong, each wrapped onto more lines when the
    // pane is narrow: the text is always shown whole (and is the line's hint as well).
    StatusLine->setWordWrap(true);
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Selectable by mouse while the mouse is over it (SetStatusSelectable).
    StatusLine->setContentsMargins(Scaled(2), 0, Scaled(2), 0);
    auto* progressPage = new TBackdropPage(StatusStack);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(Scaled(2), 0, Scaled(2), 0);
    ProgressBar1 = new QProgressBar(progressPage);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    progressLayout->addWidget(ProgressBar1, 0, Qt::AlignVCenter);
    StatusStack->insertWidget(kPageStatus, statusPage);
    StatusStack->insertWidget(kPageProgress, progressPage);
    StatusStack->setCurrentIndex(kPageStatus);
    StatusStack->setFixedHeight(
        std::max(2 * StatusLine->fontMetrics().lineSpacing() + Scaled(2), ProgressBar1->sizeHint().height()));
    commonLayout->addWidget(StatusStack, 0);
    // The preview takes what the window gains; Common Info keeps the height of its rows.
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setStretchFactor(1, 0);
    Panel2->setMinimumWidth(Scaled(220));

    SpecialInfoBox = new QGroupBox("Special Info", Splitter4);
    SpecialInfoBox->setObjectName("SpecialInfoBox");
    auto* specialLayout = new QVBoxLayout(SpecialInfoBox);
    specialLayout->setContentsMargins(Scaled(2), Scaled(2), Scaled(2), Scaled(2));
    SpecialInfoList = new QTableWidget(SpecialInfoBox);
    SpecialInfoList->setObjectName("SpecialInfoList");
    specialLayout->addWidget(SpecialInfoList);
    SpecialInfoBox->setMinimumWidth(Scaled(200));

    // A wider window widens the preview and Special Info alike; the files pane keeps its width.
    Splitter4->setStretchFactor(0, 1);
    Splitter4->setStretchFactor(1, 1);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);

    FilterComboBox1 = new TFilterComboBox(this);
    FilterComboBox1->setObjectName("FilterComboBox1");
    FilterComboBox1->SetFilter(GraphicsFilter());
    FilterComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FilterComboBox1->setFixedWidth(Scaled(217));

    BtnHelp = new QPushButton(" &Help", this);
    BtnHelp->setObjectName("BtnHelp");
    BtnHelp->setIcon(QIcon::fromTheme("help-browser", style()->standardIcon(QStyle::SP_DialogHelpButton)));
    BtnHelp->setIconSize(QSize(16, 16));
    BtnHelp->setMinimumSize(Scaled(83), Scaled(25));
    BtnHelp->setAutoDefault(false);
    BtnAbout = new QPushButton(" &About ...", this);
    BtnAbout->setObjectName("BtnAbout");
    BtnAbout->setIcon(QIcon::fromTheme("help-about", style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    BtnAbout->setIconSize(QSize(16, 16));
    BtnAbout->setMinimumSize(Scaled(91), Scaled(25));
    BtnAbout->setAutoDefault(false);
    BtnOk->setIconSize(QSize(16, 16));

    // Panel1 over the bottom strip: the filter box at the left, Exit in the middle, About and
    // Help at the right. Layouts keep them apart at every size down to the smallest window.
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formLayout->addWidget(Panel1, 1);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, Scaled(7), Scaled(5), Scaled(8));
    strip->setSpacing(Scaled(13));
    strip->addWidget(FilterComboBox1);
    strip->addStretch(1);
    strip->addWidget(BtnOk);
    strip->addStretch(1);
    strip->addWidget(BtnAbout);
    strip->addWidget(BtnHelp);
    formLayout->addLayout(strip);

    ImageIO1 = std::make_unique<TImageIO>(ImageView1);
    ImageProc1 = std::make_unique<TImageProc>(ImageView1);
    ImageProc1->Background = ImageView1->GetBackground();

    SetupInfoList(CommonInfoList);
    CommonInfoList->horizontalHeader()->setSectionResizeMode(kColParameter, QHeaderView::Fixed);
    CommonInfoList->horizontalHeader()->resizeSection(kColParameter, Scaled(100));
    CommonInfoList->horizontalHeader()->setSectionResizeMode(kColValue, QHeaderView::Stretch);
    // The nine rows are part of the design: a caption and an empty Value cell each.
    const TInfoRows common = BuildCommonInfoRows(ImageIO1->GetParams());
    CommonInfoList->setRowCount(int(common.size()));
    for (int i = 0; i < int(common.size()); ++i) {
        SetCell(CommonInfoList, i, kColParameter, FromRowText(common[size_t(i)].Parameter));
        SetCell(CommonInfoList, i, kColValue, QString());
    }
    // The captions stay whole in whatever font the desktop uses.
    CommonInfoList->resizeColumnToContents(kColParameter);
    CommonInfoList->horizontalHeader()->resizeSection(
        kColParameter, std::max(Scaled(100), CommonInfoList->columnWidth(kColParameter)));
    // Its nine rows stay in view: the box asks for their height, the preview gets the rest.
    const int commonRows = CommonInfoList->horizontalHeader()->sizeHint().height() +
        CommonInfoList->verticalHeader()->defaultSectionSize() * CommonInfoList->rowCount() +
        2 * CommonInfoList->frameWidth() + Scaled(2);
    CommonInfoList->setMinimumHeight(commonRows);

    SetupInfoList(SpecialInfoList);
    SpecialInfoList->horizontalHeader()->setSectionResizeMode(kColParameter, QHeaderView::Interactive);
    SpecialInfoList->horizontalHeader()->resizeSection(kColParameter, Scaled(100));
    // Sized to its texts, at least to the table's edge (FitValueColumn); wider ones scroll.
    SpecialInfoList->horizontalHeader()->setSectionResizeMode(kColValue, QHeaderView::Interactive);
    StatusLine->installEventFilter(this); // once the tables the filter also serves exist
    StatusLine->parentWidget()->installEventFilter(this);
    AddCopyActions(CommonInfoList);
    AddCopyActions(SpecialInfoList);
    ImageIO1->OnProgress = [this](void*, int percent) { LoadProgress(percent); };
    CreateActions();

    for (QAbstractScrollArea* view : std::initializer_list<QAbstractScrollArea*>{DirectoryTreeView1, FileListView1,
                                                                                 CommonInfoList, SpecialInfoList})
        MarkScrollBarsOpaque(view);

    setTabOrder(BtnOk, DirectoryTreeView1);
    setTabOrder(DirectoryTreeView1, FileListView1);
    setTabOrder(FileListView1, CommonInfoList);
    setTabOrder(CommonInfoList, SpecialInfoList);
    setTabOrder(SpecialInfoList, FilterComboBox1);
    setTabOrder(FilterComboBox1, BtnHelp);
    setTabOrder(BtnHelp, BtnAbout);

    connect(FilterComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { Guarded(this, [this] { FilterComboBox1Change(); }); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { Guarded(this, [this] { BtnOkClick(); }); });
    connect(BtnAbout, &QPushButton::clicked, this, [this] { Guarded(this, [this] { BtnAboutClick(); }); });
    connect(BtnHelp, &QPushButton::clicked, this, [this] { Guarded(this, [this] { BtnHelpClick(); }); });
    ConnectBrowse();
    connect(PageBar1, &TPageBar::PageChosen, this, [this](int i) { Guarded(this, [this, i] { ShowPage(i); }); });

    setMinimumSize(formLayout->minimumSize().expandedTo(QSize(Scaled(kMinClientWidth), Scaled(kMinClientHeight))));
    // The first window takes most of the screen; RestoreLayout puts back the size of the last run.
    QSize first(Scaled(kMinClientWidth), Scaled(kMinClientHeight));
    if (const QScreen* s = screen()) first = (QSizeF(s->availableGeometry().size()) * kFirstSizeOfScreen).toSize();
    resize(first.expandedTo(minimumSize()));
    const int w = width();
    Splitter2->setSizes({w * kFilesShare / 100, w * (kPreviewShare + kSpecialShare) / 100});
    Splitter4->setSizes({w * kPreviewShare / 100, w * kSpecialShare / 100});
}

void TForm1::CreateActions() {
    const auto add = [this](const QList<QKeySequence>& keys, auto handler) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { Guarded(this, [&] { handler(); }); });
        addAction(action);
        return action;
    };
    // Exit's key, also from the help window; Enter no longer leaves the program.
    add({QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { BtnOkClick(); })->setShortcutContext(Qt::ApplicationShortcut);
    add({QKeySequence(Qt::Key_F1)}, [this] { BtnHelpClick(); });
    // The preview's zoom, from wherever the focus is; the preview itself also takes + - 0 1.
    add({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        [this] { ImageView1->SetZoom(ImageView1->GetZoom() * TImageView::kKeyZoomFactor); });
    add({QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        [this] { ImageView1->SetZoom(ImageView1->GetZoom() / TImageView::kKeyZoomFactor); });
    add({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { ImageView1->Fit(); });
    add({QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { ImageView1->SetZoom(100.0); });
}

std::unique_ptr<QSettings> TForm1::OpenSettings() {
    if (!SettingsFile.isEmpty()) return std::make_unique<QSettings>(SettingsFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "corvane", "corvane");
}

QString TForm1::SettingsFile;

// The dividers whose positions are kept, each under its own name.
std::array<QSplitter*, 4> TForm1::SavedSplitters() const { return {Splitter1, Splitter2, Splitter3, Splitter4}; }

void TForm1::RestoreLayout() {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup("MainWindow");
    const QByteArray geometry = settings->value("Geometry").toByteArray();
    if (!geometry.isEmpty()) fLayoutRestored = restoreGeometry(geometry);
    for (QSplitter* splitter : SavedSplitters()) {
        const QByteArray state = settings->value(splitter->objectName()).toByteArray();
        if (!state.isEmpty()) splitter->restoreState(state);
    }
    settings->endGroup();
}

void TForm1::SaveLayout() {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup("MainWindow");
    settings->setValue("Geometry", saveGeometry());
    for (const QSplitter* splitter : SavedSplitters())
        settings->setValue(splitter->objectName(), splitter->saveState());
    settings->endGroup();
}

void TForm1::closeEvent(QCloseEvent* event) {
    SaveLayout();
    if (fHelpWindow) fHelpWindow->close();
    QWidget::closeEvent(event);
}

void TForm1::SetupInfoList(QTableWidget* list) {
    list->setItemDelegate(new TSizeCacheDelegate<TPaintCacheDelegate<>>(list));
    list->setColumnCount(3);
    list->setHorizontalHeaderLabels({"Parameter", "Value", "Help"});
    list->setColumnHidden(kColHelp, true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + Scaled(4));
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setMinimumSectionSize(Scaled(100));
    list->horizontalHeader()->setMaximumSectionSize(Scaled(500));
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setMouseTracking(true);
    list->viewport()->setMouseTracking(true);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
}

void TForm1::AddCopyActions(QTableWidget* list) {
    auto* copy = new QAction("Copy", list);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, list, [list] { QGuiApplication::clipboard()->setText(RowsText(list, false)); });
    auto* copyAll = new QAction("Copy all", list);
    connect(copyAll, &QAction::triggered, list,
            [list] { QGuiApplication::clipboard()->setText(RowsText(list, true)); });
    list->addAction(copy);
    list->addAction(copyAll);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString TForm1::RowsText(const QTableWidget* list, bool allRows) {
    std::vector<int> rows;
    if (allRows) {
        for (int i = 0; i < list->rowCount(); ++i) rows.push_back(i);
    } else {
        for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    QString text;
    for (int row : rows) {
        const QTableWidgetItem* parameter = list->item(row, kColParameter);
        const QTableWidgetItem* value = list->item(row, kColValue);
        if (parameter || value) // a separator row has neither and gives an empty line
            text +=
                OneLine(parameter ? parameter->text() : QString()) + '\t' + OneLine(value ? value->text() : QString());
        text += '\n';
    }
    return text;
}

// The one place where the left pane's components are tied to the window.
void TForm1::ConnectBrowse() {
    // The tree has selected the current drive already; the list now shows that folder.
    // Folder and mask arrive one after the other; the list reads its folder once, for both.
    FileListView1->SetDoNotRefresh(true);
    DirectoryTreeView1->SetFileListView(FileListView1);
    FileListView1->SetFilterCombo(FilterComboBox1);
    FileListView1->SetDoNotRefresh(false);
    connect(DirectoryTreeView1, &TDirectoryTreeView::OnChange, this,
            [this] { Guarded(this, [this] { DirectoryTreeView1Change(); }); });
    // Once the tree has laid out the new branch, its selected folder is brought into view.
    connect(DirectoryTreeView1, &QTreeWidget::currentItemChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { ShowTreeSelection(); }); });
    connect(DirectoryTreeView1, &QTreeWidget::itemExpanded, this,
            [this] { DirectoryTreeView1->resizeColumnToContents(0); });
    connect(DirectoryTreeView1, &QTreeWidget::itemCollapsed, this,
            [this] { DirectoryTreeView1->resizeColumnToContents(0); });
    connect(FileListView1, &TFileListView::SelectItem, this, [this](int, bool selected) {
        // Moving the selection reports the row left and then the row taken; by the first report
        // the new row is selected already, so one load serves both.
        if (!selected && FileListView1->SelectedIndex() >= 0) return;
        Guarded(this, [this] { FileListView1SelectItem(); });
    });
}

void TForm1::ShowTreeSelection() {
    DirectoryTreeView1->resizeColumnToContents(0);
    QTreeWidgetItem* item = DirectoryTreeView1->currentItem();
    if (!item) return;
    // In the middle: the sideways scroll bar that may come up does not cover it.
    DirectoryTreeView1->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    // Deep folders sit far to the right: scroll sideways so that the selected folder's expander,
    // icon and name are in view.
    const QRect label = DirectoryTreeView1->visualItemRect(item);
    QScrollBar* bar = DirectoryTreeView1->horizontalScrollBar();
    // At start the tree shows its left edge, the way down from the root in view; later choices
    // bring a deep folder's name into view.
    if (!fTreeShown) {
        fTreeShown = true;
        bar->setValue(bar->minimum());
        return;
    }
    const int start = label.left() - DirectoryTreeView1->indentation();
    const int nameEnd = label.left() + DirectoryTreeView1->fontMetrics().horizontalAdvance(item->text(0)) + Scaled(24);
    if (start < 0 || nameEnd > DirectoryTreeView1->viewport()->width()) bar->setValue(bar->value() + start);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!fPlacedOnce) {
        fPlacedOnce = true;
        if (QScreen* s = screen(); s && !fLayoutRestored)
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        BtnOk->setFocus();
    }
    Guarded(this, [this] { FormShow(); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Guarded(this, [this] { FormResize(); });
}

void TForm1::FormShow() {
    {
        const QSignalBlocker quiet(FilterComboBox1);
        FilterComboBox1->setCurrentIndex(0);
    }
    // The list has read its folder with this mask already when the window is first shown.
    if (const std::string mask = FilterComboBox1->GetMask(); mask != FileListView1->GetMask())
        FileListView1->SetMask(mask);
    // Every Common Info row gets its Help cell next to the Value cell.
    for (int i = 0; i < CommonInfoList->rowCount(); ++i)
        if (!CommonInfoList->item(i, kColHelp)) SetCell(CommonInfoList, i, kColHelp, QString());
}

// The window's layout places Panel1 and the bottom strip; the value columns follow the width.
void TForm1::FormResize() { FitValueColumn(SpecialInfoList); }

void TForm1::DirectoryTreeView1Change() {
    ClearCommonInfo();
    ClearSpecialInfo();
    ImageProc1->Clear();
    ShowStatus(QString());
    setWindowTitle(QCoreApplication::applicationName());
}

// The image on show goes before the next one is read: its store is given back at once (one munmap
// for a large one) rather than inside the reader, so the next file's load time is its own. The
// I/O component's image is emptied with it, keeping its depth and its hold on the view's raster.
void TForm1::ReleaseShownImage() {
    if (TIEBitmap* image = ImageIO1->GetIEBitmap(); image && image->GetWidth() > 0)
        image->Allocate(0, 0, image->GetPixelFormat());
    ImageView1->RemoveAlphaChannel();
    ImageProc1->Clear();
}

void TForm1::FileListView1SelectItem() {
    if (fLoading) {
        // The list changed under a load (a refresh of its folder): that load ends, this
        // selection is read after it.
        CancelLoad();
        QTimer::singleShot(0, this, [this] { Guarded(this, [this] { FileListView1SelectItem(); }); });
        return;
    }
    const std::string path = FileListView1->GetDirectory() + FileListView1->GetSelectedFile();
    if (IEIsAcceptedFile(path)) {
        ReleaseShownImage();
        setWindowTitle(NamePart(path) + QString::fromUtf8(" \u2014 ") + QCoreApplication::applicationName());
        // The row just chosen and the emptied preview are painted with the outcome when the load is
        // quick, and before the progress bar when it is not (LoadProgress).
        fLoadTimer.start();
        QString failure;
        const uint64_t sizedBefore = ImageView1->GetBitmap().SizeRequests();
        {
            const TScopeExit endProgress([this] {
                if (StatusStack->currentIndex() == kPageProgress && !ImageIO1->GetAborting()) {
                    // Readers report the rows done before each row; the bar paints itself at once.
                    ProgressBar1->setValue(100);
                }
                StatusStack->setCurrentIndex(kPageStatus);
                ProgressBar1->setValue(0);
            });
            fLoading = true;
            fCancelled = false;
            fEventsTimer.invalidate();
            qApp->installEventFilter(fLoadInput.get());
            const TScopeExit endLoad([this] {
                qApp->removeEventFilter(fLoadInput.get());
                fLoading = false;
            });
            // A failure is told in the preview and on the status line, not in a box that would
            // stop a walk through the folder at every file that cannot be read.
            try {
                IESelectPage(ImageIO1->GetParams(), std::exchange(fPageToRead, 0));
                ImageIO1->LoadFromFile(path);
            } catch (const EFOpenError& e) {
                // Gone, a dangling link, no permission: nothing of the file before stays.
                ClearCommonInfo();
                ClearSpecialInfo();
                ImageProc1->Clear();
                failure = QString::fromLocal8Bit(e.what());
            } catch (const std::exception& e) {
                ImageProc1->Clear();
                failure = QString::fromLocal8Bit(e.what());
            } catch (...) {
                ImageProc1->Clear();
                failure = "The file could not be read.";
            }
        }
        if (!failure.isEmpty()) {
            ShowLoadOutcome(path, failure);
            ImageView1->ShowMessage(failure);
            static_cast<TLoadInputFilter*>(fLoadInput.get())->Replay();
            return;
        }
        // A reader that gave up before it set up the image left the previous file's picture.
        if (ImageIO1->GetAborting() && ImageView1->GetBitmap().SizeRequests() == sizedBefore) ImageProc1->Clear();
        // A camera's JPEG is shown the right way up; the record and the tables keep what it stores.
        const TIOParamsVals& params = ImageIO1->GetParams();
        const TIEFormatDescriptor* format = IEFormatByType(params.FileType);
        if (format && (format->Flags & lfExifOrientation) && params.EXIF_HasData && !ImageView1->IsEmpty())
            IEAdjustOrientation(*ImageIO1->GetIEBitmap(), params.EXIF_Orientation);
        ImageView1->SetColorSource(params);
        ImageView1->Fit();
        FillCommonInfo();
        FillSpecialInfo(path);
        ShowLoadOutcome(path, QString());
        // No picture: the preview says why.
        if (ImageView1->IsEmpty()) ImageView1->ShowMessage(fStatusText.section('\n', 1));
        static_cast<TLoadInputFilter*>(fLoadInput.get())->Replay();
    } else if (FileListView1->GetSelectedFile().empty()) {
        // The selection went away (the file was deleted, or nothing is selected): the tables
        // no longer describe a file that is shown.
        ClearCommonInfo();
        ClearSpecialInfo();
        ImageProc1->Clear();
        ShowStatus(QString());
        setWindowTitle(QCoreApplication::applicationName());
    } else {
        ImageProc1->Clear();
    }
}

void TForm1::LoadProgress(int percent) {
    if (StatusStack->currentIndex() != kPageProgress) {
        if (fLoadTimer.elapsed() < ProgressDelayMs) return;
        // The load holds the event loop: the row just chosen and the emptied preview show now.
        FileListView1->viewport()->repaint();
        ImageView1->repaint();
        StatusStack->setCurrentIndex(kPageProgress);
        ProgressBar1->setValue(std::clamp(percent, 0, 100));
        StatusStack->repaint();
        fBarFrameTimer.start();
    }
    SetProgressValue(percent);
    // A long load hears Esc (and other selections) through the input filter.
    if (fLoading && (!fEventsTimer.isValid() || fEventsTimer.elapsed() >= kLoadEventsIntervalMs)) {
        fEventsTimer.start();
        QCoreApplication::processEvents();
    }
}

void TForm1::SetProgressValue(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == ProgressBar1->value()) return;
    // The load holds the event loop: the bar paints itself at once when what it shows changes. The
    // screen shows no more than a frame in kBarFrameMs, so values that come quicker are taken
    // without a paint of each; the last one is painted with the next frame or the next events.
    const bool frame = percent == 100 || !fBarFrameTimer.isValid() || fBarFrameTimer.elapsed() >= kBarFrameMs;
    if (frame) {
        fBarFrameTimer.start();
        ProgressBar1->setValue(percent);
        return;
    }
    ProgressBar1->setUpdatesEnabled(false);
    ProgressBar1->setValue(percent);
    ProgressBar1->setUpdatesEnabled(true);
}

void TForm1::ShowLoadOutcome(const std::string& path, const QString& failure) {
    QString text = NamePart(path) + QString::fromUtf8(" \u2014 ") + DurationText(fLoadTimer.elapsed());
    if (!failure.isEmpty()) {
        text += '\n' + failure;
    } else if (fCancelled) {
        text += '\n' + QString(kLoadCancelled);
    } else if (ImageIO1->GetAborting()) {
        // "Not completely" only when a part was read; else the reason alone says what happened.
        const std::string why = ImageIO1->GetFailureText();
        if (ImageIO1->GetReadExtent() == ieReadNothing)
            text += '\n' + (why.empty() ? QString(kUnreadable) : QString::fromStdString(why));
        else
            text += '\n' + QString(ImageIO1->GetFailure() == ieFailUnsupported ? kNotShown : kIncompleteRead) +
                (why.empty() ? QString() : ' ' + QString::fromStdString(why));
    } else if (ImageIO1->GetTruncated())
        text += '\n' + QString(kEndsEarly);
    if (const int byContent = failure.isEmpty() ? ImageIO1->GetContentFileType() : 0)
        if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(byContent))
            text += '\n' +
                QString::fromStdString("Read as " + info->FullName +
                                       ", as its content shows; its name says otherwise.");
    ShowStatus(text);
}

void TForm1::ShowStatus(const QString& text) {
    fStatusText = text;
    StatusLine->setToolTip(text);
    FitStatusLine();
}

void TForm1::SetStatusSelectable(bool selectable) {
    const Qt::TextInteractionFlags flags = selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction;
    if (StatusLine->textInteractionFlags() == flags) return;
    // A selectable line takes the focus on a click; a plain one none, which keeps its text plain.
    StatusLine->setTextInteractionFlags(flags);
}

void TForm1::FitStatusLine() {
    // A selectable text (or one that can take the focus) is laid out as a document, at several
    // times the cost of a plain one: the line is selectable while the mouse is over it, where a
    // selection starts.
    if (StatusLine->text() != fStatusText && !StatusLine->underMouse()) SetStatusSelectable(false);
    StatusLine->setText(fStatusText);
    // The place grows to the lines the wrapped text takes (two at least, so that a load's
    // outcome does not move the table above).
    const QFontMetrics metrics = StatusLine->fontMetrics();
    const int lineHeight = metrics.lineSpacing();
    // A single line that fits (the usual outcome) takes the two lines' least height: the wrapped
    // layout need not be made for it.
    const QMargins margins = StatusLine->contentsMargins();
    const int room = StatusStack->width() - margins.left() - margins.right();
    const bool oneLine =
        !fStatusText.contains('\n') && metrics.horizontalAdvance(fStatusText) + metrics.averageCharWidth() < room;
    const int textHeight = oneLine ? lineHeight : StatusLine->heightForWidth(std::max(1, StatusStack->width()));
    const int wanted = std::clamp(textHeight, 2 * lineHeight, kStatusMaxLines * lineHeight) + Scaled(2);
    const int height = std::max(wanted, ProgressBar1->sizeHint().height());
    if (StatusStack->height() != height || StatusStack->minimumHeight() != height) StatusStack->setFixedHeight(height);
}

QString TForm1::StatusText() const { return fStatusText; }

void TForm1::FilterComboBox1Change() {
    // The linked list has usually taken the mask already.
    const std::string mask = FilterComboBox1->GetMask();
    if (FileListView1->GetMask() != mask) FileListView1->SetMask(mask);
}

void TForm1::BtnOkClick() { close(); }

void TForm1::BtnAboutClick() {
    if (FormAbout) FormAbout->ShowModal();
}

QString TForm1::HelpFileName() {
    const QFileInfo installed(QCoreApplication::applicationDirPath() + "/../share/doc/corvane/corvane.html");
    if (installed.isFile()) return installed.canonicalFilePath();
#ifdef CORVANE_BUILD_HELP
    if (QFileInfo(QStringLiteral(CORVANE_BUILD_HELP)).isFile()) return QStringLiteral(CORVANE_BUILD_HELP);
#endif
    return QString();
}

void TForm1::BtnHelpClick() {
    if (!fHelpWindow) {
        // A window of the program's own: the guide opens on any machine, with or without a
        // desktop that knows what to do with HTML files.
        fHelpWindow = new QWidget(this, Qt::Window);
        fHelpWindow->setObjectName("HelpWindow");
        fHelpWindow->setWindowTitle("Corvane Help");
        auto* layout = new QVBoxLayout(fHelpWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        fHelpBrowser = new QTextBrowser(fHelpWindow);
        fHelpBrowser->setObjectName("HelpBrowser");
        fHelpBrowser->setOpenExternalLinks(true);
        layout->addWidget(fHelpBrowser);
        auto* close = new QAction(fHelpWindow);
        close->setShortcuts({QKeySequence::Close});
        connect(close, &QAction::triggered, fHelpWindow, &QWidget::close);
        fHelpWindow->addAction(close);
        fHelpWindow->resize(Scaled(720), std::max(Scaled(480), height()));
    }
    if (!HelpFile.isEmpty() && QFileInfo(HelpFile).isFile()) {
        fHelpBrowser->setSource(QUrl::fromLocalFile(HelpFile));
    } else {
        fHelpBrowser->setPlainText(
            "The user guide could not be found. It is installed as "
            "share/doc/corvane/corvane.html beside the program's bin folder.");
    }
    fHelpWindow->show();
    fHelpWindow->raise();
    fHelpWindow->activateWindow();
}

std::string TForm1::StartPath;

TForm1::TStartPlace TForm1::ResolveStartPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    TStartPlace place;
    if (!path.empty()) {
        const fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
        if (!ec && fs::is_directory(p, ec)) {
            place.Folder = p.string();
        } else if (!ec && fs::exists(fs::symlink_status(p, ec)) && p.has_filename()) {
            place.Folder = p.parent_path().string();
            place.File = p.filename().string();
        }
    }
    if (place.Folder.empty()) {
        const fs::path cwd = fs::current_path(ec);
        place.Folder = ec ? std::string("/") : cwd.string();
    }
    if (place.Folder.back() != '/') place.Folder += '/';
    return place;
}

void TForm1::OpenPath(const std::string& path) {
    const TStartPlace place = ResolveStartPath(path);
    DirectoryTreeView1->SetSelectedDir(place.Folder);
    if (!place.File.empty()) SelectFileNamed(place.File);
}

void TForm1::SelectFileNamed(const std::string& name) {
    for (int i = 0; i < FileListView1->RowCount(); ++i)
        if (FileListView1->ItemAt(i).Caption == name) {
            FileListView1->SelectRow(i);
            FileListView1->setFocus();
            return;
        }
}

void TForm1::CancelLoad() {
    if (!fLoading) return;
    fCancelled = true;
    // The flag the reader tests between its rows.
    ImageIO1->SetAborting(true);
}

void TForm1::FillCommonInfo() {
    const TInfoRows rows = BuildCommonInfoRows(ImageIO1->GetParams(), ImageIO1->GetReadExtent());
    const int count = std::min(CommonInfoList->rowCount(), int(rows.size()));
    for (int i = 0; i < count; ++i) {
        const TInfoRow& row = rows[size_t(i)];
        SetCell(CommonInfoList, i, kColValue, FromRowText(row.Value));
        if (!row.Help.empty()) SetCell(CommonInfoList, i, kColHelp, FromRowText(row.Help));
    }
}

void TForm1::ClearCommonInfo() {
    for (int i = 0; i < CommonInfoList->rowCount(); ++i) SetCell(CommonInfoList, i, kColValue, QString());
}

void TForm1::FillSpecialInfo(const std::string& path) {
    const TInfoRows rows = BuildSpecialInfoRows(ImageIO1->GetParams(), path, ImageIO1->GetReadExtent());
    // The rows of the last file are written over rather than made again: a step to the next file of
    // a folder changes, and paints, only the cells that differ. A new file starts with nothing
    // selected.
    SpecialInfoList->selectionModel()->clear();
    SpecialInfoList->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TInfoRow& row = rows[size_t(i)];
        if (row.Separator) { // no caption, no cells
            for (const int column : {kColParameter, kColValue, kColHelp}) delete SpecialInfoList->takeItem(i, column);
            continue;
        }
        SetCell(SpecialInfoList, i, kColParameter, FromRowText(row.Parameter));
        SetCell(SpecialInfoList, i, kColValue, FromRowText(row.Value));
        SetCell(SpecialInfoList, i, kColHelp, FromRowText(row.Help));
    }
    SpecialInfoList->resizeColumnToContents(kColParameter);
    // The values' width is measured, not set: the column is sized once, by FitValueColumn.
    const QAbstractItemView* view = SpecialInfoList;
    fValueContentWidth =
        std::max(view->sizeHintForColumn(kColValue), SpecialInfoList->horizontalHeader()->sectionSizeHint(kColValue));
    FitValueColumn(SpecialInfoList);
    // A new file is read from its first row.
    SpecialInfoList->scrollToTop();
    PageBar1->ShowPages(IEPagesOf(ImageIO1->GetParams(), path));
}

void TForm1::ClearSpecialInfo() {
    SpecialInfoList->setRowCount(0);
    PageBar1->ShowPages(TIEPages());
}

void TForm1::ShowPage(int index) {
    fPageToRead = index;
    FileListView1SelectItem();
}

// The values whole: as wide as the widest (up to the column's maximum), and at least to the
// table's right edge so that no empty strip is left.
void TForm1::FitValueColumn(QTableWidget* list) {
    const int parameter = list->columnWidth(kColParameter);
    const int room = list->viewport()->width() - parameter;
    const int needed = list->rowCount() > 0 ? fValueContentWidth : 0;
    const QHeaderView* header = list->horizontalHeader();
    const int width = std::clamp(std::max(needed, room), header->minimumSectionSize(), header->maximumSectionSize());
    if (list->columnWidth(kColValue) != width) list->setColumnWidth(kColValue, width);
}

void TForm1::CancelHint() { QToolTip::hideText(); }

void TForm1::CommonInfoListMouseMove(int x, int y) {
    fHintHidePause = 10000;
    const QModelIndex index = CommonInfoList->indexAt(QPoint(x, y));
    if (index.isValid()) {
        if (index.row() != LastHintRow) CancelHint();
        LastHintRow = index.row();
        const QTableWidgetItem* help = CommonInfoList->item(index.row(), kColHelp);
        CommonInfoList->setToolTip(help ? help->text() : QString());
    } else {
        LastHintRow = -1;
        CancelHint();
    }
}

void TForm1::SpecialInfoListMouseMove(int x, int y) {
    fHintHidePause = 10000;
    const QModelIndex index = SpecialInfoList->indexAt(QPoint(x, y));
    // A separator row has no cells and shows no hint.
    const QTableWidgetItem* help = index.isValid() ? SpecialInfoList->item(index.row(), kColHelp) : nullptr;
    if (help && SpecialInfoList->item(index.row(), kColValue)) {
        if (index.row() != LastHintRow) CancelHint();
        LastHintRow = index.row();
        SpecialInfoList->setToolTip(help->text());
    } else {
        LastHintRow = -1;
        CancelHint();
    }
}

bool TForm1::HandleHintEvent(QTableWidget* list, QEvent* event) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Off the rows the hint text is still the last row's; it is not shown there.
    const QString text = LastHintRow >= 0 ? list->toolTip() : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, list->viewport(), QRect(), fHintHidePause);
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StatusLine->parentWidget() && event->type() == QEvent::Resize)
        StatusLine->setGeometry(StatusLine->parentWidget()->rect());
    if (watched == StatusLine && event->type() == QEvent::Resize) FitStatusLine();
    if (watched == StatusLine && event->type() == QEvent::Enter) SetStatusSelectable(true);
    if (watched == SpecialInfoList->viewport() && event->type() == QEvent::Resize) FitValueColumn(SpecialInfoList);
    if ((watched == CommonInfoList || watched == SpecialInfoList) && event->type() == QEvent::KeyPress) {
        // Enter reads a row: it copies the selected ones, as Ctrl+C does.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            QGuiApplication::clipboard()->setText(RowsText(static_cast<QTableWidget*>(watched), false));
            return true;
        }
    }
    if ((watched == CommonInfoList || watched == SpecialInfoList) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // The view would copy only its current cell.
        QGuiApplication::clipboard()->setText(RowsText(static_cast<QTableWidget*>(watched), false));
        return true;
    }
    if ((watched == CommonInfoList || watched == SpecialInfoList) && event->type() == QEvent::ToolTip) {
        // Rested on the column captions or a scroll bar: no row, so no hint.
        QToolTip::hideText();
        return true;
    }
    QTableWidget* list = watched == CommonInfoList->viewport() ? CommonInfoList
        : watched == SpecialInfoList->viewport()               ? SpecialInfoList
                                                               : nullptr;
    if (list) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            Guarded(this, [&] {
                if (list == CommonInfoList)
                    CommonInfoListMouseMove(p.x(), p.y());
                else
                    SpecialInfoListMouseMove(p.x(), p.y());
            });
        } else if (event->type() == QEvent::ToolTip) {
            return HandleHintEvent(list, event);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
