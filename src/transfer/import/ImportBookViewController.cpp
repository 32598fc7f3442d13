#include "transfer/import/ImportBookViewController.h"
#include "transfer/import/LocalBooks.h"

#include "foundation/db/BookTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/FileHelper.h"
#include "foundation/util/Utils.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Thread.h"
#include "platform/device/Device.h"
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
    m_data.reset();
    m_hasData = false;
    ++m_scanGeneration;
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
    cell->accessoryType = info.isAdd ? ui::TableViewCellAccessory::Checkmark : ui::TableViewCellAccessory::None;
    return cell;
}

void ImportBookViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (!m_data || ip.row < 0 || static_cast<size_t>(ip.row) >= m_data->size())
        return;
    auto info = (*m_data)[static_cast<size_t>(ip.row)];
    if (!info)
        return;
    const std::string type = lower(info->fileType);
    if (info->isAdd) {
        if (!removeBookFromBookcaseWithType(type, *info)) {
            showTip("从本地书架移除失败");
            return;
        }
    } else {
        std::string word;
        const auto bookId = LocalBooks::addLocalBook(info->filePath, &word);
        if (!bookId) {
            showTip(word);
            return;
        }
        info->bookId = *bookId;
    }
    info->isAdd = !info->isAdd;
    if (auto* cell = table.cellForRow(ip))
        cell->accessoryType = info->isAdd ? ui::TableViewCellAccessory::Checkmark : ui::TableViewCellAccessory::None;
    postShelfReload();
}

void ImportBookViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                  const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || !m_data || ip.row < 0 ||
        static_cast<size_t>(ip.row) >= m_data->size())
        return;
    auto info = (*m_data)[static_cast<size_t>(ip.row)];
    if (!info)
        return;
    if (info->isAdd) {
        if (!removeBookFromBookcaseWithType(lower(info->fileType), *info)) {
            showTip("从本地书架移除失败");
            return;
        }
        info->isAdd = false;
    }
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
