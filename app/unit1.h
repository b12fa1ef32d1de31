// The main window: folder tree over file list, preview over Common Info, Special Info, the
// file-type box and the Exit, About and Help buttons.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <QComboBox>
#include <QElapsedTimer>
#include <QWidget>

#include "browse/kfiledir.h"

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSettings;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class QTextBrowser;

namespace corvane {

class TImageIO;
class TImageProc;
class TImageView;
class TPageBar;
struct TInfoRow;

// The index of the table row whose help text was made the hint last; -1 after the mouse was
// over no row. One variable serves both tables.
extern int LastHintRow;

// The file types offered: a filter of alternating descriptions and ";"-separated mask lists,
// all separated by "|". The box shows the descriptions; typing drops the list down.
class TFilterComboBox : public QComboBox {
public:
    explicit TFilterComboBox(QWidget* parent = nullptr);
    void SetFilter(const std::string& filter);
    std::string GetFilter() const { return fFilter; }
    // The mask list of the current entry; with no current entry the last one is chosen first;
    // "*.*" when there are no entries.
    std::string GetMask();
    bool AutoDropDown = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string fFilter;
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Event handlers.
    void FormShow();
    void FormResize();
    void DirectoryTreeView1Change();
    void FileListView1SelectItem();
    void ReleaseShownImage();
    void FilterComboBox1Change();
    void BtnOkClick();
    void BtnAboutClick();
    void BtnHelpClick();
    void CommonInfoListMouseMove(int x, int y);
    void SpecialInfoListMouseMove(int x, int y);

    void FillCommonInfo();
    void ClearCommonInfo();
    void FillSpecialInfo(const std::string& path);
    void ClearSpecialInfo();

    // The user guide: installed beside the program (share/doc/corvane/corvane.html above its
    // bin/ folder) or, when it runs from its build tree, the one there; empty when neither exists.
    static QString HelpFileName();
    // What the Help button opens (HelpFileName() at construction).
    QString HelpFile;
    // The program's own window over the user guide; null until Help is first asked for.
    QWidget* HelpWindow() const { return fHelpWindow; }
    QTextBrowser* HelpBrowser() const { return fHelpBrowser; }

    // Where the window keeps its size and its splitter positions between runs: the desktop's
    // configuration folder, or this file when set (before the window is made).
    static QString SettingsFile;
    void SaveLayout();

    // Where the window opens: a folder as it is, a file's folder with the file selected; an empty
    // path or one that is neither, the folder the program was started in. Set before the window
    // is made (main takes it from the command line).
    static std::string StartPath;
    struct TStartPlace {
        std::string Folder; // with a trailing separator
        std::string File;   // a name in Folder, or empty
    };
    static TStartPlace ResolveStartPath(const std::string& path);
    // Shows the path's folder in the tree and the list and selects its file, which loads it.
    void OpenPath(const std::string& path);
    // Leaves a load that is under way (Esc, or another file selected while it runs).
    void CancelLoad();
    // How long a shown hint stays, in milliseconds (-1: the platform's own choice).
    int HintHidePause() const { return fHintHidePause; }

    // The rows of a table as "Parameter<TAB>Value" lines, a separator row as an empty line: the
    // selected rows, or all of them.
    static QString RowsText(const QTableWidget* list, bool allRows);
    // The outcome of the last load, as the status line shows it.
    QString StatusText() const;
    void ShowStatus(const QString& text);
    // A load shows its progress once it has run this long (milliseconds).
    int ProgressDelayMs = 50;

    // Components, in the order of the design.
    QPushButton* BtnOk;
    QFrame* Panel1;
    QGroupBox* Files;
    QSplitter* Splitter1;
    TDirectoryTreeView* DirectoryTreeView1;
    TFileListView* FileListView1;
    QSplitter* Splitter2;
    QWidget* Panel2;
    QSplitter* Splitter3;
    QGroupBox* CommonInfoBox;
    QTableWidget* CommonInfoList;
    TFilterComboBox* FilterComboBox1;
    QSplitter* Splitter4;
    QGroupBox* SpecialInfoBox;
    QTableWidget* SpecialInfoList;
    TImageView* ImageView1;
    std::unique_ptr<TImageIO> ImageIO1;
    std::unique_ptr<TImageProc> ImageProc1;
    QPushButton* BtnHelp;
    QPushButton* BtnAbout;
    // Below the Common Info table: the outcome of the last load, or its progress while it runs.
    QStackedWidget* StatusStack;
    QLabel* StatusLine;
    QProgressBar* ProgressBar1;
    // Above Common Info, under the preview: the pages of a file of several.
    TPageBar* PageBar1;
    // Reads the shown file's page, frame or image index (from 0), as a selection reads page 0.
    void ShowPage(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Design pixels (96 dots per inch) to the screen's resolution.
    int Scaled(int designPixels) const;
    void CreateComponents();
    void SetupInfoList(QTableWidget* list);
    void ConnectBrowse();
    void CreateActions();
    void RestoreLayout();
    void FitValueColumn(QTableWidget* list);
    static std::unique_ptr<QSettings> OpenSettings();
    std::array<QSplitter*, 4> SavedSplitters() const;
    void CancelHint();
    bool HandleHintEvent(QTableWidget* list, QEvent* event);
    void AddCopyActions(QTableWidget* list);
    void ShowTreeSelection();
    void SelectFileNamed(const std::string& name);
    void LoadProgress(int percent);
    void ShowLoadOutcome(const std::string& path, const QString& failure);
    void FitStatusLine();
    void SetStatusSelectable(bool selectable);
    void SetProgressValue(int percent);

    double fScale = 1.0;
    int fHintHidePause = -1;
    bool fPlacedOnce = false;
    bool fLayoutRestored = false;
    bool fTreeShown =
        false; // the tree's start-up selection has been brought into view   // the size of an earlier run, which stays where it was
    int fValueContentWidth = 0; // of the Special Info values shown
    QWidget* fHelpWindow = nullptr;
    QTextBrowser* fHelpBrowser = nullptr;
    QElapsedTimer fLoadTimer;
    QElapsedTimer fEventsTimer;   // since the events were last let through during a load
    QElapsedTimer fBarFrameTimer; // since the progress bar was last painted
    bool fLoading = false;
    bool fCancelled = false;
    std::unique_ptr<QObject> fLoadInput; // holds back user input while a load runs
    QString fStatusText;                 // as told; the line wraps it to its width
    int fPageToRead = 0;                 // of the next load; a new selection reads the first
};

// The application's message box for an exception that reached the event loop; a null
// exception (one of no known kind) shows an empty message.
void ShowException(QWidget* parent, const std::exception* e);
// Takes the place of the message box when set (tests set it: a modal box would wait for a user).
extern std::function<void(QWidget* parent, const QString& message)> ExceptionDisplay;

extern TForm1* Form1;

} // namespace corvane
