#include "app/unit1.h"

#include <algorithm>
#include <filesystem>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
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
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "inforows/inforows.h"
#include "app/unitabout.h"
#include "formats/list.h"
#include "image/ieformats.h"
#include "image/ieproc.h"
#include "imageio/iecodecs.h"
#include "imageio/imageio.h"
#include "view/imageproc.h"
#include "view/imageview.h"

namespace corvane {

int LastHintRow = 0;
TForm1* Form1 = nullptr;
std::function<void(QWidget* parent, const QString& message)> ExceptionDisplay;

namespace {

const char* const kGraphicsFilter =
    "All graphics|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;"
    "*.png;*.wmf;*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.jp2;*.j2k;*.jpc;"
    "*.j2c;*.avi;*.gif"
    "|TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)|*.tif;*.tiff;*.fax;*.g3n;*.g3f"
    "|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe"
    "|PaintBrush (PCX)|*.pcx"
    "|Windows Bitmap (BMP;DIB;RLE)|*.bmp;*.dib;*.rle"
    "|Windows Icon (ICO)|*.ico"
    "|Windows Cursor (CUR)|*.cur"
    "|Portable Network Graphics (PNG)|*.png"
    "|Windows Metafile (WMF)|*.wmf"
    "|Enhanced Windows Metafile (EMF)|*.emf"
    "|Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"
    "|Portable Pixmap, GreyMap, BitMap (PXM;PPM;PGM;PBM)|*.pxm;*.ppm;*.pgm;*.pbm"
    "|JPEG2000 (JP2)|*.jp2"
    "|JPEG2000 Code Stream (J2K;JPC;J2C)|*.j2k;*.jpc;*.j2c"
    "|Video for Windows (AVI)|*.avi"
    "|CompuServe Bitmap (GIF)|*.gif";

// The described formats join the "All graphics" mask and get a line each, after the others.
std::string GraphicsFilter() {
    std::string all, lines;
    for (const TIEFormatDescriptor* d : IEFormatDescriptors()) {
        std::string masks;
        for (int i = 0; !IEFileFormatGetExt(d->FileType, i).empty(); ++i)
            masks += (i ? ";*." : "*.") + QString::fromStdString(IEFileFormatGetExt(d->FileType, i)).toLower().toStdString();
        all += ";" + masks;
        lines += std::string("|") + d->FullName + " (" + d->Extensions + ")|" + masks;
    }
    std::string filter = kGraphicsFilter;
    filter.insert(filter.find('|', filter.find('|') + 1), all);
    return filter + lines;
}

// The window as designed, in pixels at 96 dots per inch.
constexpr int kDesignClientWidth = 792;
constexpr int kDesignClientHeight = 464;
constexpr int kBottomStripGap = 16;   // below Panel1, besides the Exit button's height

enum : int { kColParameter = 0, kColValue = 1, kColHelp = 2 };
enum : int { kPageStatus = 0, kPageProgress = 1 };
const char* const kLoadCancelled = "The load was cancelled.";
// How often a load lets the window's events through, in milliseconds.
constexpr int kLoadEventsIntervalMs = 30;

const char* const kIncompleteRead = "The file could not be read completely.";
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
    resize(Scaled(kDesignClientWidth), Scaled(kDesignClientHeight));
    setMinimumSize(Scaled(420), Scaled(200));

    BtnOk = new QPushButton("&Exit", this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BtnOk->setDefault(true);
    BtnOk->resize(Scaled(90), Scaled(25));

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
    CommonInfoBox = new QGroupBox("Common Info ", Splitter3);
    CommonInfoBox->setObjectName("CommonInfoBox");
    auto* commonLayout = new QVBoxLayout(CommonInfoBox);
    commonLayout->setContentsMargins(Scaled(2), Scaled(2), Scaled(2), Scaled(2));
    CommonInfoList = new QTableWidget(CommonInfoBox);
    CommonInfoList->setObjectName("CommonInfoList");
    commonLayout->addWidget(CommonInfoList, 1);
    // The status line and the progress bar share one place: switching between them needs no
    // new layout, which a synchronous load could not wait for.
    StatusStack = new QStackedWidget(CommonInfoBox);
    StatusStack->setObjectName("StatusStack");
    StatusLine = new QLabel(StatusStack);
    StatusLine->setObjectName("StatusLine");
    // One line for the file, one for what went wrong; a long path is shortened in its middle,
    // the whole text is the line's hint.
    StatusLine->setWordWrap(false);
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusLine->setContentsMargins(Scaled(2), 0, Scaled(2), 0);
    auto* progressPage = new QWidget(StatusStack);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(Scaled(2), 0, Scaled(2), 0);
    ProgressBar1 = new QProgressBar(progressPage);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    progressLayout->addWidget(ProgressBar1, 0, Qt::AlignVCenter);
    StatusStack->insertWidget(kPageStatus, StatusLine);
    StatusStack->insertWidget(kPageProgress, progressPage);
    StatusStack->setCurrentIndex(kPageStatus);
    StatusStack->setFixedHeight(std::max(2 * StatusLine->fontMetrics().lineSpacing() + Scaled(2),
                                         ProgressBar1->sizeHint().height()));
    commonLayout->addWidget(StatusStack, 0);
    Splitter3->setStretchFactor(0, 0);
    Splitter3->setStretchFactor(1, 1);
    Splitter3->setSizes({Scaled(160), Scaled(425 - 160 - 8)});

    SpecialInfoBox = new QGroupBox("Special Info", Splitter4);
    SpecialInfoBox->setObjectName("SpecialInfoBox");
    auto* specialLayout = new QVBoxLayout(SpecialInfoBox);
    specialLayout->setContentsMargins(Scaled(2), Scaled(2), Scaled(2), Scaled(2));
    SpecialInfoList = new QTableWidget(SpecialInfoBox);
    SpecialInfoList->setObjectName("SpecialInfoList");
    specialLayout->addWidget(SpecialInfoList);

    Splitter4->setStretchFactor(0, 0);
    Splitter4->setStretchFactor(1, 1);
    Splitter4->setSizes({Scaled(277), Scaled(283)});
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({Scaled(217), Scaled(kDesignClientWidth - 217 - 8)});

    FilterComboBox1 = new TFilterComboBox(this);
    FilterComboBox1->setObjectName("FilterComboBox1");
    FilterComboBox1->SetFilter(GraphicsFilter());

    BtnHelp = new QPushButton(" &Help", this);
    BtnHelp->setObjectName("BtnHelp");
    BtnHelp->setIcon(QIcon::fromTheme("help-browser", style()->standardIcon(QStyle::SP_DialogHelpButton)));
    BtnHelp->setIconSize(QSize(16, 16));
    BtnHelp->resize(Scaled(83), Scaled(25));
    BtnAbout = new QPushButton(" &About ...", this);
    BtnAbout->setObjectName("BtnAbout");
    BtnAbout->setIcon(QIcon::fromTheme("help-about", style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    BtnAbout->setIconSize(QSize(16, 16));
    BtnAbout->resize(Scaled(91), Scaled(25));
    BtnOk->setIconSize(QSize(16, 16));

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

    SetupInfoList(SpecialInfoList);
    SpecialInfoList->horizontalHeader()->setSectionResizeMode(kColParameter, QHeaderView::Interactive);
    SpecialInfoList->horizontalHeader()->resizeSection(kColParameter, Scaled(100));
    SpecialInfoList->horizontalHeader()->setSectionResizeMode(kColValue, QHeaderView::Stretch);
    StatusLine->installEventFilter(this);   // once the tables the filter also serves exist
    AddCopyActions(CommonInfoList);
    AddCopyActions(SpecialInfoList);
    ImageIO1->OnProgress = [this](void*, int percent) { LoadProgress(percent); };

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

    FormResize();
    PlaceBottomStrip();
}

void TForm1::SetupInfoList(QTableWidget* list) {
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
    connect(copyAll, &QAction::triggered, list, [list] { QGuiApplication::clipboard()->setText(RowsText(list, true)); });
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
        if (parameter || value)   // a separator row has neither and gives an empty line
            text += OneLine(parameter ? parameter->text() : QString()) + '\t' +
                    OneLine(value ? value->text() : QString());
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
    const int start = label.left() - DirectoryTreeView1->indentation();
    const int nameEnd = label.left() + DirectoryTreeView1->fontMetrics().horizontalAdvance(item->text(0)) + Scaled(24);
    if (start < 0 || nameEnd > DirectoryTreeView1->viewport()->width()) bar->setValue(bar->value() + start);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!fPlacedOnce) {
        fPlacedOnce = true;
        if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        BtnOk->setFocus();
    }
    Guarded(this, [this] { FormShow(); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Guarded(this, [this] { FormResize(); });
    PlaceBottomStrip();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Exit is the default button: Enter presses it unless the focused control took the key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        BtnOk->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::PlaceBottomStrip() {
    const int h = height();
    // The buttons keep their place relative to the horizontal centre, the filter box to the
    // left edge; all follow the bottom edge.
    const int dx = (width() - Scaled(kDesignClientWidth)) / 2;
    const int comboHeight = std::max(Scaled(21), FilterComboBox1->sizeHint().height());
    FilterComboBox1->setGeometry(0, h - Scaled(kDesignClientHeight - 436), Scaled(217), comboHeight);
    BtnOk->move(Scaled(311) + dx, h - Scaled(kDesignClientHeight - 432));
    BtnAbout->move(Scaled(600) + dx, h - Scaled(kDesignClientHeight - 432));
    BtnHelp->move(Scaled(704) + dx, h - Scaled(kDesignClientHeight - 432));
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

void TForm1::FormResize() {
    Panel1->setGeometry(0, 0, width(), std::max(0, height() - BtnOk->height() - Scaled(kBottomStripGap)));
}

void TForm1::DirectoryTreeView1Change() {
    ClearCommonInfo();
    ClearSpecialInfo();
    ImageProc1->Clear();
    ShowStatus(QString());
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
        fLoadTimer.start();
        const uint64_t sizedBefore = ImageView1->GetBitmap().SizeRequests();
        {
            const TScopeExit endProgress([this] {
                if (StatusStack->currentIndex() == kPageProgress && !ImageIO1->GetAborting()) {
                    ProgressBar1->setValue(100);   // readers report the rows done before each row
                    ProgressBar1->repaint();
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
            try {
                ImageIO1->LoadFromFile(path);
            } catch (const EFOpenError& e) {
                // Gone, a dangling link, no permission: nothing of the file before stays.
                ClearCommonInfo();
                ClearSpecialInfo();
                ImageProc1->Clear();
                ShowLoadOutcome(path, QString::fromLocal8Bit(e.what()));
                throw;
            } catch (const std::exception& e) {
                ShowLoadOutcome(path, QString::fromLocal8Bit(e.what()));
                throw;
            } catch (...) {
                ShowLoadOutcome(path, "The file could not be read.");
                throw;
            }
        }
        // A reader that gave up before it set up the image left the previous file's picture.
        if (ImageIO1->GetAborting() && ImageView1->GetBitmap().SizeRequests() == sizedBefore) ImageProc1->Clear();
        // A camera's JPEG is shown the right way up; the record and the tables keep what it stores.
        const TIOParamsVals& params = ImageIO1->GetParams();
        if (params.FileType == iefJPEG && params.EXIF_HasData && !ImageView1->IsEmpty())
            IEAdjustOrientation(*ImageIO1->GetIEBitmap(), params.EXIF_Orientation);
        ImageView1->Fit();
        FillCommonInfo();
        FillSpecialInfo(path);
        ShowLoadOutcome(path, QString());
        static_cast<TLoadInputFilter*>(fLoadInput.get())->Replay();
    } else if (FileListView1->GetSelectedFile().empty()) {
        // The selection went away (the file was deleted, or nothing is selected): the tables
        // no longer describe a file that is shown.
        ClearCommonInfo();
        ClearSpecialInfo();
        ImageProc1->Clear();
        ShowStatus(QString());
    } else {
        ImageProc1->Clear();
    }
}

void TForm1::LoadProgress(int percent) {
    if (StatusStack->currentIndex() != kPageProgress) {
        if (fLoadTimer.elapsed() < ProgressDelayMs) return;
        StatusStack->setCurrentIndex(kPageProgress);
    }
    if (percent != ProgressBar1->value()) {
        ProgressBar1->setValue(std::clamp(percent, 0, 100));
        // The load holds the event loop; paint the bar now rather than when the loop runs again.
        StatusStack->repaint();
    }
    // A long load hears Esc (and other selections) through the input filter.
    if (fLoading && (!fEventsTimer.isValid() || fEventsTimer.elapsed() >= kLoadEventsIntervalMs)) {
        fEventsTimer.start();
        QCoreApplication::processEvents();
    }
}

void TForm1::ShowLoadOutcome(const std::string& path, const QString& failure) {
    QString text = NamePart(path) + QString::fromUtf8(" \u2014 ") + DurationText(fLoadTimer.elapsed());
    if (!failure.isEmpty()) {
        text += '\n' + failure;
    } else if (fCancelled) {
        text += '\n' + QString(kLoadCancelled);
    } else if (ImageIO1->GetAborting()) {
        text += '\n' + QString(kIncompleteRead);
        const std::string why = IEFailureText(ImageIO1->GetFailure(), ImageIO1->GetParams().FileType);
        if (!why.empty()) text += ' ' + QString::fromStdString(why);
    }
    else if (ImageIO1->GetTruncated())
        text += '\n' + QString(kEndsEarly);
    if (const int byContent = failure.isEmpty() ? ImageIO1->GetContentFileType() : 0)
        if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(byContent))
            text += '\n' + QString::fromStdString("Read as " + info->FullName + ", as its content shows; its name says otherwise.");
    ShowStatus(text);
}

void TForm1::ShowStatus(const QString& text) {
    fStatusText = text;
    StatusLine->setToolTip(text);
    FitStatusLine();
}

void TForm1::FitStatusLine() {
    const int width = StatusLine->contentsRect().width();
    QStringList lines = fStatusText.split('\n');
    for (QString& line : lines) line = StatusLine->fontMetrics().elidedText(line, Qt::ElideMiddle, width);
    StatusLine->setText(fStatusText.isEmpty() ? QString() : lines.join('\n'));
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
    if (!HelpFile.isEmpty() && QFileInfo(HelpFile).isFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(HelpFile));
        return;
    }
    QMessageBox::information(this, QCoreApplication::applicationName(),
                             "The user guide could not be found. It is installed as "
                             "share/doc/corvane/corvane.html beside the program's bin folder.");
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
    const TInfoRows rows = BuildCommonInfoRows(ImageIO1->GetParams());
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
    ClearSpecialInfo();
    const TInfoRows rows = BuildSpecialInfoRows(ImageIO1->GetParams(), path);
    SpecialInfoList->setUpdatesEnabled(false);
    SpecialInfoList->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TInfoRow& row = rows[size_t(i)];
        if (row.Separator) continue;   // no caption, no cells
        SetCell(SpecialInfoList, i, kColParameter, FromRowText(row.Parameter));
        SetCell(SpecialInfoList, i, kColValue, FromRowText(row.Value));
        SetCell(SpecialInfoList, i, kColHelp, FromRowText(row.Help));
    }
    SpecialInfoList->resizeColumnToContents(kColParameter);
    SpecialInfoList->setUpdatesEnabled(true);
    // A new file is read from its first row.
    SpecialInfoList->scrollToTop();
}

void TForm1::ClearSpecialInfo() { SpecialInfoList->setRowCount(0); }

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
    if (watched == StatusLine && event->type() == QEvent::Resize) FitStatusLine();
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
    QTableWidget* list = watched == CommonInfoList->viewport()    ? CommonInfoList
                         : watched == SpecialInfoList->viewport() ? SpecialInfoList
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
