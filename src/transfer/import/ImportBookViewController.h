#pragma once
// The import screen: the TXT, UMD and EPUB files lying in Documents, each put
// on or taken off the local shelf with a tap, or deleted with a swipe.
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/FolderWatch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "transfer/import/LocalBookInfo.h"
#include "transfer/import/LocalBooks.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pw {

class ImportBookViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    using Records = std::vector<std::shared_ptr<LocalBookInfo>>;

    static std::shared_ptr<ImportBookViewController> create() {
        return ViewController::create<ImportBookViewController>();
    }
    ~ImportBookViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(device::Orientation o) const override;

    // Runs on any thread: the files of Documents marked against the shelf.
    static Records scanBooks();
    // The body of a scan on its own thread; the result reaches the main thread.
    void loadData();
    // Installs a scan's result (main thread); a scan older than the newest is dropped.
    void updateTable(Records records, uint64_t generation);
    // Whether the file's book is on its way to the shelf: tapped, and read
    // by reading workers off the main thread (an EPUB book's package and
    // cover, a UMD book's cover). Its row shows a turning wheel meanwhile,
    // and another tap or a swipe on it waits for the book.
    bool isArriving(const std::string& fileName) const { return m_arriving.count(fileName) > 0; }
    void wifiBtnClick();
    static bool removeBookFromBookcaseWithType(const std::string& type, LocalBookInfo& info);
    void clean();

    int64_t numberOfRows(ui::TableView&, int64_t) override;
    std::string titleForHeader(ui::TableView&, int64_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override;
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const ui::IndexPath&) override {
        return ui::TableViewCellEditingStyle::Delete;
    }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& ip) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& ip) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return 60; }

    const std::shared_ptr<ui::TableView>& table() const { return m_table; }
    const std::optional<Records>& data() const { return m_data; }
    ProgressHUD* progressHUD() const { return m_pProgressHUD.get(); }
    // The last tip shown, for whoever watches the screen.
    const std::string& lastTip() const { return m_lastTip; }
    uint64_t scanGeneration() const { return m_scanGeneration; }
    // Whether the rows may not yet show Documents as it is: a scan is under
    // way, or a book file came, was written or went since the last one.
    bool isScanning() const { return !m_data || m_refreshing || m_refreshWanted; }

protected:
    ImportBookViewController() { setTitle("导入书籍"); }
    friend class ui::ViewController;

private:
    void showTip(const std::string& text);
    static void postShelfReload();
    // Starts a scan of Documents on its own thread; only the newest counts.
    void startScan();
    // While the screen is shown, Documents is watched: a book file that
    // lands there (an upload stored whole, a file copied in by hand, shown
    // when made and again once its writer closes it), or goes, has the rows
    // read again, without the loading header, one scan at a time.
    void filesChanged(const std::vector<std::string>& names, bool everything);
    void startRefresh();
    void refreshed(Records records, uint64_t generation, uint64_t shelfChanges);
    // A row's shelf mark changed here (a tap, a swipe, a book arrived): a
    // scan that read the shelf before it is read again.
    void shelfChanged() { ++m_shelfChanges; }
    // The row's mark: the wheel while its book arrives, else the check mark
    // when the book is on the shelf.
    void showMark(ui::TableViewCell& cell, const LocalBookInfo& info) const;
    int64_t rowOf(const std::string& fileName) const;
    // The tap's work that waits for reading workers, on the queue of reads.
    void startArriving(LocalBooks::Arriving book);
    // Back on the main thread: the book on the shelf (its new row id) or
    // refused (with the word).
    void arrived(const std::string& fileName, std::optional<int64_t> bookId, const std::string& word);

    std::shared_ptr<ui::TableView> m_table;
    std::optional<Records> m_data;
    std::shared_ptr<ProgressHUD> m_pProgressHUD;
    std::string m_lastTip;
    // The files whose books are on their way to the shelf (main thread).
    std::set<std::string> m_arriving;
    // Read by the scan's thread too.
    std::atomic<uint64_t> m_scanGeneration{0};
    std::atomic<bool> m_hasData{false};
    std::unique_ptr<core::FolderWatch> m_folderWatch;
    bool m_refreshing = false;     // a scan of changes under way
    bool m_refreshWanted = false;  // and another due once it is back
    uint64_t m_shelfChanges = 0;
};

} // namespace pw
