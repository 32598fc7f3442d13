#pragma once
// The Wi-Fi transfer screen: a switch that starts and stops the built-in web
// server and the address a computer's browser opens to upload books. The
// server stops with the screen; uploads that cuts off are named to the user,
// who is asked first when leaving by the back button.
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "transfer/http/HTTPServer.h"
#include "transfer/wifi/UploadsInProgress.h"

#include <memory>
#include <string>
#include <vector>

namespace pw {

class WifiViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public ui::AlertViewDelegate {
public:
    // How long the bar tells of uploads cut off without the user being asked:
    // as long as it tells of any failure (a refused book, a download that
    // did not finish), long enough to read the names.
    static constexpr double kCutTipSeconds = 8.0;
    // Names listed in a word about uploads; past them, how many more.
    static constexpr size_t kNamesListed = 5;

    static std::shared_ptr<WifiViewController> create() { return ViewController::create<WifiViewController>(); }
    ~WifiViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(device::Orientation o) const override;
    void willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) override;
    bool shouldPopOnBackButton() override;
    void clickedButtonAtIndex(ui::AlertView& alert, int64_t index) override;

    void handleSwitchChoose(ui::Switch& sender);
    static std::shared_ptr<ui::Label> genLabelWithFrame(const gfx::Rect& frame, double fontSize,
                                                        const std::string& text, ui::View& container);
    std::shared_ptr<ui::Switch> genSwitchWithContainer(ui::View& container, int tag);

    int64_t numberOfSections(ui::TableView&) override { return 1; }
    std::string titleForHeader(ui::TableView&, int64_t) override;
    int64_t numberOfRows(ui::TableView&, int64_t) override { return static_cast<int64_t>(m_arrMenuTitles.size()); }
    double heightForRow(ui::TableView&, const ui::IndexPath& ip) override { return ip.row == 0 ? 42 : 62; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override;
    bool canEditRow(ui::TableView&, const ui::IndexPath&) override { return false; }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const ui::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }

    const std::shared_ptr<ui::TableView>& table() const { return m_table; }
    const std::vector<std::string>& arrMenuTitles() const { return m_arrMenuTitles; }
    bool isServerStarted() const { return m_isServerStarted; }
    const std::shared_ptr<HTTPServer>& httpServer() const { return m_httpServer; }
    const std::shared_ptr<UploadsInProgress>& uploads() const { return m_uploads; }
    // The alert asking whether to leave while files upload, while it shows.
    const std::shared_ptr<ui::AlertView>& leaveAlert() const { return m_leaveAlert; }
    // "《a.txt》《b.epub》", at most kNamesListed of them and then how many
    // there are ("等7个文件"); counted always, of more than one, when
    // `counted`: a line too short for the names still says how many.
    static std::string namesOfUploads(const std::vector<std::string>& names, bool counted = false);

protected:
    WifiViewController() { setTitle("Wi-Fi 传书"); }
    friend class ui::ViewController;

private:
    void askBeforeLeaving(std::vector<std::string> names);
    // An upload began or ended: the question, while it shows, names only the
    // uploads it asked about that still run, and closes once none does.
    void uploadsChanged();
    // The screen is gone from its stack: the server stops, and the uploads
    // that cuts off which the user did not agree to are told.
    void stopOnLeaving();
    // The server stops at the switch; the uploads it cut off are told.
    void stopServerTellingCuts();

    std::shared_ptr<ui::TableView> m_table;
    std::vector<std::string> m_arrMenuTitles;
    bool m_isServerStarted = false;
    std::shared_ptr<HTTPServer> m_httpServer;
    std::shared_ptr<UploadsInProgress> m_uploads = UploadsInProgress::create();
    std::shared_ptr<ui::AlertView> m_leaveAlert;
    // The uploads the alert named, and those the user agreed to cut off.
    std::vector<std::string> m_askedAbout;
    std::vector<std::string> m_agreedCuts;
    bool m_left = false;
};

} // namespace pw
