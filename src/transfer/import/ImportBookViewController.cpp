#include "transfer/import/ImportBookViewController.h"
#include "transfer/import/LocalBooks.h"

#include "foundation/db/BookTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/FileHelper.h"
#include "foundation/util/Utils.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Thread.h"
#include "platform/device/Device.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "reading/epub/EpubBook.h"
#include "reading/worker/EpubTitles.h"
#include "reading/umd/UmdFile.h"
#include "transfer/wifi/WifiViewController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCellId = "ImportBookViewControllerCell";
constexpr const char* kShelfReload = "NSNotificationCenter_CategoryAndBookReload";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

ImportBookViewController::~ImportBookViewController() {
    clean();
}

void ImportBookViewController::clean() {
    m_data.reset();
    m_hasData = false;
    m_pProgressHUD.reset();
}

void ImportBookViewController::viewDidLoad() {
    setTitle("导入书籍");
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, true);
    auto v = view();
    m_table = ui::TableView::create(v->bounds(), ui::TableViewStyle::Grouped);
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->rowHeight = 60;
    auto self = std::static_pointer_cast<ImportBookViewController>(shared_from_this());
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    if (device::Device::current().idiom() == device::Idiom::Pad)
        setPadUIViewTableBackgroundImage(*m_table);
    v->addSubview(m_table);
    m_pProgressHUD = ProgressHUD::initWithView(v.get());
    m_pProgressHUD->setCustomView(ui::View::create(gfx::Rect()));
    v->addSubview(m_pProgressHUD);
    std::weak_ptr<ImportBookViewController> weak = self;
    navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle(
        "Wi-Fi 传书",
        [weak] {
            if (auto s = weak.lock())
                s->wifiBtnClick();
        },
        ui::BarButtonItemStyle::Plain);
}

void ImportBookViewController::viewDidUnload() {
    clean();
}

void ImportBookViewController::viewWillAppear(bool) {
    // Watched before the scan starts: a file that lands while the scan reads
    // the folder, too late for it, is told to the watch.
    if (!m_folderWatch) {
        std::weak_ptr<ImportBookViewController> weak =
            std::static_pointer_cast<ImportBookViewController>(shared_from_this());
        std::error_code ec;
        fs::create_directories(AppPaths::importFolder(), ec);
        m_folderWatch = core::FolderWatch::start(
            AppPaths::importFolder(), [weak](const std::vector<std::string>& names, bool everything) {
                if (auto s = weak.lock())
                    s->filesChanged(names, everything);
            });
    }
    startScan();
}

void ImportBookViewController::viewDidDisappear(bool) {
    // Under another screen or gone: the next appearance scans afresh.
    m_folderWatch.reset();
    m_refreshWanted = false;
}

void ImportBookViewController::filesChanged(const std::vector<std::string>& names, bool everything) {
    const bool books = everything || std::any_of(names.begin(), names.end(), [](const std::string& name) {
                           return !LocalBooks::typeOfFile(name).empty();
                       });
    if (!books)
        return;
    m_refreshWanted = true;
    if (!m_refreshing)
        startRefresh();
}

void ImportBookViewController::startRefresh() {
    m_refreshing = true;
    m_refreshWanted = false;
    const uint64_t generation = m_scanGeneration;
    const uint64_t shelfChanges = m_shelfChanges;
    std::weak_ptr<ImportBookViewController> weak =
        std::static_pointer_cast<ImportBookViewController>(shared_from_this());
    core::Thread::detach(
        [weak, generation, shelfChanges] {
            Records records = scanBooks();
            core::RunLoop::runOnMain(
                [weak, generation, shelfChanges, records = std::move(records)]() mutable {
                    if (auto self = weak.lock())
                        self->refreshed(std::move(records), generation, shelfChanges);
                },
                false);
        },
        "import rescan");
}

void ImportBookViewController::refreshed(Records records, uint64_t generation, uint64_t shelfChanges) {
    m_refreshing = false;
    if (shelfChanges != m_shelfChanges) {
        // A row's mark changed while the shelf was read: read it again.
        m_refreshWanted = true;
    } else if (generation == m_scanGeneration) {
        // Newer than the appearance's scan if that is still out (its
        // result is then dropped), and than every earlier rescan.
        m_data = std::move(records);
        m_hasData = true;
        if (m_table)
            m_table->reloadData();
    }
    // A newer appearance's scan started meanwhile reads the folder itself.
    if (m_refreshWanted && m_folderWatch)
        startRefresh();
}

void ImportBookViewController::startScan() {
    m_data.reset();
    m_hasData = false;
    ++m_scanGeneration;
    // This scan reads the folder as it is from now on.
    m_refreshWanted = false;
    if (m_table)
        m_table->reloadData();
    std::weak_ptr<ImportBookViewController> weak =
        std::static_pointer_cast<ImportBookViewController>(shared_from_this());
    core::Thread::detach(
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->loadData();
            // The screen is let go on the main thread, where it lives.
            core::RunLoop::runOnMain([self = std::move(self)] {}, false);
        },
        "import scan");
}

// The scan's thread: it reads only the two atomics of the screen; the result
// goes to the main thread, which alone writes the rows.
void ImportBookViewController::loadData() {
    if (m_hasData)
        return;
    const uint64_t generation = m_scanGeneration;
    Records records = scanBooks();
    if (m_hasData)
        return;
    std::weak_ptr<ImportBookViewController> weak =
        std::static_pointer_cast<ImportBookViewController>(shared_from_this());
    core::RunLoop::runOnMain(
        [weak, generation, records = std::move(records)]() mutable {
            if (auto self = weak.lock())
                self->updateTable(std::move(records), generation);
        },
        false);
}

void ImportBookViewController::updateTable(Records records, uint64_t generation) {
    // Only the newest scan counts: an older one may have missed a change.
    if (m_data || generation != m_scanGeneration)
        return;
    m_data = std::move(records);
    m_hasData = true;
    if (m_table)
        m_table->reloadData();
}

ImportBookViewController::Records ImportBookViewController::scanBooks() {
    Records records;
    const auto shelf = BookTB::getAllLocalBooksFilePathAndIds();
    UmdFile umd;
    std::error_code ec;
    // One reading worker reads the packages of every EPUB book listed.
    worker::EpubTitles epubTitles;
    for (fs::directory_iterator it(AppPaths::importFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string type = LocalBooks::typeOfFile(name);
        if (type.empty())
            continue;
        auto info = std::make_shared<LocalBookInfo>();
        info->fileName = name;
        info->filePath = (AppPaths::importFolder() / name).string();
        info->fileType = type;
        if (type == BookTypeName::UMD) {
            // A damaged file is listed without a title; it must not end the scan.
            try {
                umd.loadUmdFile(info->filePath);
                if (umd.isUmdFile()) {
                    umd.getFileInfo();
                    if (!umd.title().empty())
                        info->bookName = umd.title();
                }
            } catch (const std::exception&) {
                info->bookName.reset();
            }
        } else if (type == BookTypeName::EPUB) {
            // Its package alone, for the title: no chapter is read, so a
            // folder of long books lists quickly. A file that does not open
            // is listed without a title and refused on its tap.
            if (const auto title = epubTitles.titleOf(info->filePath); title && !title->empty())
                info->bookName = *title;
        }
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        if (!sizeError)
            info->fileSize = LocalBookInfo::sizeText(size);
        records.push_back(std::move(info));
    }
    if (!shelf)
        return records;
    // By file name alone, in any letter case; of several shelf records for
    // one file the last one counts.
    for (const auto& book : *shelf) {
        const auto stored = book["file"].asString();
        if (!stored)
            continue;
        const std::string theirs = lower(getFileName(*stored));
        for (auto& info : records) {
            if (lower(getFileName(info->filePath)) == theirs) {
                info->isAdd = true;
                info->bookId = book["bid"].asInt().value_or(0);
            }
        }
    }
    return records;
}

void ImportBookViewController::wifiBtnClick() {
    if (auto* nav = navigationController())
        nav->pushViewController(WifiViewController::create(), true);
}

bool ImportBookViewController::removeBookFromBookcaseWithType(const std::string& type, LocalBookInfo& info) {
    // "umd" 2, "txt" 3, "epub" 4; a site book or any other type is no file
    // of the local shelf.
    const int format = getBookFormatByType(type);
    if (format == 0 || format == BookFormatRZ)
        return false;
    const auto path = getFilePathByBookFormat(info.filePath, format);
    if (!path || !FileHelper::deleteLocalBookByFilePath(*path, format))
        return false;
    return BookTB::deleteBookWithBookId(info.bookId);
}

bool ImportBookViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

// ----- table -----

int64_t ImportBookViewController::numberOfRows(ui::TableView&, int64_t) {
    return m_data ? static_cast<int64_t>(m_data->size()) : 0;
}

std::string ImportBookViewController::titleForHeader(ui::TableView&, int64_t) {
    if (!m_data)
        return "加载中，请稍候...";
    if (m_data->empty())
        return "从 iTunes 导入本地书籍，或点右上角 Wi-Fi 传书";
    return "轻击导入书籍，向左滑动删除书籍文件";
}

std::shared_ptr<ui::TableViewCell> ImportBookViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kCellId);
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Subtitle, kCellId);
        cell->textLabel().setFont(gfx::Font::systemFont(14));
        cell->detailTextLabel().setFont(gfx::Font::systemFont(13));
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Gray;
    }
    if (!m_data || ip.row < 0 || static_cast<size_t>(ip.row) >= m_data->size())
        return cell;
    const auto& info = *(*m_data)[static_cast<size_t>(ip.row)];
    cell->textLabel().setText(info.fileName);
    const std::string size = info.fileSize.value_or("");
    if (info.bookName && !info.bookName->empty())
        cell->detailTextLabel().setText(size.empty() ? *info.bookName : " " + size + " - " + *info.bookName);
    else
        cell->detailTextLabel().setText(size);
    showMark(*cell, info);
    return cell;
}

void ImportBookViewController::showMark(ui::TableViewCell& cell, const LocalBookInfo& info) const {
    if (isArriving(info.fileName)) {
        auto* wheel = dynamic_cast<ui::ActivityIndicatorView*>(cell.accessoryView());
        if (!wheel) {
            auto made = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
            made->sizeToFit();
            wheel = made.get();
            cell.setAccessoryView(std::move(made));
        }
        wheel->startAnimating();
        cell.accessoryType = ui::TableViewCellAccessory::None;
        return;
    }
    if (cell.accessoryView())
        cell.setAccessoryView(nullptr);
    cell.accessoryType = info.isAdd ? ui::TableViewCellAccessory::Checkmark : ui::TableViewCellAccessory::None;
}

int64_t ImportBookViewController::rowOf(const std::string& fileName) const {
    if (!m_data)
        return -1;
    for (size_t i = 0; i < m_data->size(); ++i)
        if ((*m_data)[i] && (*m_data)[i]->fileName == fileName)
            return static_cast<int64_t>(i);
    return -1;
}

void ImportBookViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (!m_data || ip.row < 0 || static_cast<size_t>(ip.row) >= m_data->size())
        return;
    auto info = (*m_data)[static_cast<size_t>(ip.row)];
    if (!info)
        return;
    // The book is on its way: the first tap's outcome stands, and a second
    // one neither adds it twice nor takes it off half made.
    if (isArriving(info->fileName))
        return;
    const std::string type = lower(info->fileType);
    if (info->isAdd) {
        if (!removeBookFromBookcaseWithType(type, *info)) {
            showTip("从本地书架移除失败");
            return;
        }
    } else {
        std::string word;
        auto book = LocalBooks::checkBook(info->filePath, &word);
        if (!book) {
            showTip(word);
            return;
        }
        if (book->awaitsWorker()) {
            // An EPUB book's package and the cover of a book are read by
            // reading workers, which a crafted book may keep for seconds:
            // never on the main thread, which goes on answering taps.
            startArriving(std::move(*book));
            return;
        }
        const auto bookId = LocalBooks::shelve(*book, &word);
        if (!bookId) {
            showTip(word);
            return;
        }
        info->bookId = *bookId;
    }
    info->isAdd = !info->isAdd;
    shelfChanged();
    if (auto* cell = table.cellForRow(ip))
        showMark(*cell, *info);
    postShelfReload();
}

void ImportBookViewController::startArriving(LocalBooks::Arriving book) {
    const std::string fileName = book.fileName;
    m_arriving.insert(fileName);
    if (const int64_t row = rowOf(fileName); row >= 0 && m_table)
        if (auto* cell = m_table->cellForRow({0, row}))
            showMark(*cell, *(*m_data)[static_cast<size_t>(row)]);
    std::weak_ptr<ImportBookViewController> weak =
        std::static_pointer_cast<ImportBookViewController>(shared_from_this());
    // The book goes on the shelf whether or not the screen is still shown:
    // the tap asked for it. Only the row and the tip need the screen.
    core::OperationQueue::reads().addOperation(core::Operation::create([weak, book = std::move(book)]() mutable {
        std::string word;
        const bool read = LocalBooks::readByWorkers(book, &word);
        core::RunLoop::runOnMain(
            [weak, book = std::move(book), read, word]() {
                std::string said = word;
                const auto bookId = read ? LocalBooks::shelve(book, &said) : std::nullopt;
                if (auto self = weak.lock())
                    self->arrived(book.fileName, bookId, said);
                if (bookId)
                    postShelfReload();
            },
            false);
    }));
}

void ImportBookViewController::arrived(const std::string& fileName, std::optional<int64_t> bookId,
                                       const std::string& word) {
    m_arriving.erase(fileName);
    if (!bookId)
        showTip(word);
    else
        shelfChanged();
    if (!m_data) {
        // A scan under way may have read the shelf before the book was on
        // it: a newer one marks its row.
        if (bookId)
            startScan();
        return;
    }
    const int64_t row = rowOf(fileName);
    if (row < 0)
        return;
    auto& info = *(*m_data)[static_cast<size_t>(row)];
    if (bookId) {
        info.isAdd = true;
        info.bookId = *bookId;
    }
    if (m_table)
        if (auto* cell = m_table->cellForRow({0, row}))
            showMark(*cell, info);
}

void ImportBookViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                  const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || !m_data || ip.row < 0 ||
        static_cast<size_t>(ip.row) >= m_data->size())
        return;
    auto info = (*m_data)[static_cast<size_t>(ip.row)];
    // A file whose book is on its way is read still: it stays until then.
    if (!info || isArriving(info->fileName))
        return;
    if (info->isAdd) {
        if (!removeBookFromBookcaseWithType(lower(info->fileType), *info)) {
            showTip("从本地书架移除失败");
            return;
        }
        info->isAdd = false;
    }
    shelfChanged();
    FileHelper::deleteFileAtPath(info->filePath);
    m_data->erase(m_data->begin() + ip.row);
    table.beginUpdates();
    table.deleteRows({ip}, true);
    table.endUpdates();
    postShelfReload();
    if (m_data->empty())
        table.reloadData();
}

void ImportBookViewController::showTip(const std::string& text) {
    m_lastTip = text;
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithoutLoadingHideDelay(text, 2);
}

void ImportBookViewController::postShelfReload() {
    core::NotificationCenter::defaultCenter().post(kShelfReload);
}

} // namespace pw
