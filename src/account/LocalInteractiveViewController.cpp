// The interaction screen's conversation with the site: the state fetch and
// its refresh, the confirmed sends with their fields and choice lists, the
// answers' messages and the fall-back to the login screen. The pages and
// controls live in LocalInteractiveViewControllerPages.cpp.
#include "account/LocalInteractiveViewController.h"

#include "account/AccountControls.h"
#include "account/ReplyValue.h"
#include "account/ZELLoginViewController.h"
#include "network/RQFormDataRequest.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "site/AnswerBounds.h"
#include "site/Ostra.h"
#include "site/RZFormDataRequest.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"

#include <stdexcept>

namespace pw {
namespace {

// Class name passed to Ostra::createOstraReferrer for each of the four class-name arguments when a
// state fetch starts.
constexpr const char* kInteractiveClassName = "LocalInteractiveViewController";
// One timeout shared by the state fetch, the refresh and every send.
constexpr double kInteractiveTimeout = 30;

using ReplyValue::wholeNumber;

// Length in UTF-16 code units, as the label check counts.
size_t utf16Length(const std::string& text) {
    // Counts UTF-16 units from UTF-8 bytes without decoding them. For "印象" (two 3-byte characters,
    // 6 bytes) the result is 2; a 4-byte character counts 2, as its surrogate pair would.
    size_t n = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) belong to the character already counted.
        if ((c & 0xC0) == 0x80)
            continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

} // namespace

// The names are the keys read from the state reply and the names pageField resolves, so they must
// match both.
const std::vector<std::string>& LocalInteractiveViewController::pageOrder() {
    static const std::vector<std::string> order = {"CuiGeng", "DaShang", "FenHongPiao", "PingJia",
                                                   "TuiJian", "YinXiang", "YuePiao"};
    return order;
}

// Only the first "%@" is replaced; a format without one comes back unchanged. For example,
// "《%@》投票互动" with the title "X" gives "《X》投票互动".
std::string LocalInteractiveViewController::replaceMark(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos)
        format.replace(at, 2, value);
    return format;
}

std::shared_ptr<LocalInteractiveViewController> LocalInteractiveViewController::self() {
    // Only works while the controller is owned by a shared_ptr.
    return std::static_pointer_cast<LocalInteractiveViewController>(shared_from_this());
}

LocalInteractiveViewController::~LocalInteractiveViewController() {
    clean();
}

// Detaching the delegates before cancelling keeps a late answer from calling back into a
// controller that is going away.
void LocalInteractiveViewController::clean() {
    m_loginLater.cancel();
    m_padRedraw.cancel();
    // Every request this screen started, the replaced ones too.
    for (auto& weak : m_started)
        if (auto r = weak.lock())
            r->clearDelegatesAndCancel();
    m_started.clear();
    m_request.reset();
    m_requestForm.reset();
    for (const std::string& name : pageOrder())
        *pageField(name) = core::Value();
    // Walks the list tags 701 to 708 by counting, so these tags must stay contiguous and each must
    // have a list.
    for (int tag = kListCuiGengWords; tag <= kListYuePiao; ++tag)
        listField(tag)->clear();
}

// ---- choice lists

std::vector<RZKeyValuePair>
LocalInteractiveViewController::genDataWithObjectsAndKeys(const std::vector<std::string>& valuesAndKeys) {
    // A list needs at least one value and key pair, and an odd count would leave a value without
    // its key.
    if (valuesAndKeys.size() < 2 || valuesAndKeys.size() % 2 != 0)
        throw std::invalid_argument("NSInvalidArgumentException");
    std::vector<RZKeyValuePair> out;
    out.reserve(valuesAndKeys.size() / 2);
    for (size_t i = 0; i + 1 < valuesAndKeys.size(); i += 2)
        out.emplace_back(valuesAndKeys[i + 1], valuesAndKeys[i]);
    return out;
}

// Built fresh on each call. pinkEnabled only changes the labels of the top three tip amounts; the
// values sent stay the same.
std::map<int, std::vector<RZKeyValuePair>> LocalInteractiveViewController::choiceLists(bool pinkEnabled) {
    std::map<int, std::vector<RZKeyValuePair>> lists;
    lists[kListCuiGengWords] =
        genDataWithObjectsAndKeys({"1", "3000字", "2", "6000字", "3", "9000字", "4", "12000字"});
    lists[kListCuiGengTickets] = genDataWithObjectsAndKeys(
        {"1", "1张", "2", "2张", "3", "3张", "4", "4张", "5", "5张", "6", "6张", "7", "7张"});
    lists[kListDaShang] = genDataWithObjectsAndKeys(
        {"100", "100墨川币", "588", "588墨川币", "1888", "1888墨川币", "5888", "5888墨川币", "8888", "8888墨川币",
         "10000", pinkEnabled ? "10000墨川币(赠送粉红票1张)" : "10000墨川币(赠送月票1张)",
         "50000", pinkEnabled ? "50000墨川币(赠送粉红票5张)" : "50000墨川币(赠送月票5张)",
         "100000", pinkEnabled ? "100000墨川币(赠送粉红票10张)" : "100000墨川币(赠送月票10张)"});
    lists[kListFenHongPiao] = genDataWithObjectsAndKeys({"1", "1张粉红票", "2", "2张粉红票"});
    lists[kListPingJiaWords] =
        genDataWithObjectsAndKeys({"0", "+2分 不知所云", "1", "+4分 随便看看", "2", "+6分 值得一读",
                                                   "3", "+8分 不容错过", "4", "+10分 经典一读"});
    lists[kListPingJiaTickets] = genDataWithObjectsAndKeys(
        {"1", "1 张评价票", "2", "2 张评价票", "3", "3 张评价票", "4", "4 张评价票", "5", "5 张评价票"});
    // The last entry sends value "0" for all recommendation tickets, at index 5.
    lists[kListTuiJian] = genDataWithObjectsAndKeys({"1", "1 张推荐票", "2", "2 张推荐票", "3", "3 张推荐票", "4",
                                                     "4 张推荐票", "5", "5 张推荐票", "0", "所有推荐票"});
    lists[kListYuePiao] = genDataWithObjectsAndKeys({"1", "1 张月票", "2", "2 张月票"});
    return lists;
}

// The index chosen when a list has no button. For the tip list, index 5 is value "10000"; for the
// rating list, index 4 is value "4". Every other list starts at its first entry.
int LocalInteractiveViewController::presetIndex(int listTag) {
    switch (listTag) {
    case kListDaShang:
        return 5;
    case kListPingJiaWords:
        return 4;
    default:
        return 0;
    }
}

const std::vector<RZKeyValuePair>& LocalInteractiveViewController::listForTag(int tag) const {
    // An unknown tag gets this shared empty list, so a choice from it comes out as an empty
    // string.
    static const std::vector<RZKeyValuePair> empty;
    const auto* list = listField(tag);
    return list ? *list : empty;
}

// ---- requests

void LocalInteractiveViewController::keep(const std::shared_ptr<RQHTTPRequest>& request) {
    // Expired entries are pruned first, so the vector does not grow past the requests still alive.
    // The weak references never keep a request alive.
    std::erase_if(m_started, [](const std::weak_ptr<RQHTTPRequest>& w) { return w.expired(); });
    m_started.push_back(request);
}

std::shared_ptr<RQHTTPRequest> LocalInteractiveViewController::fetch(int tag) {
    const std::string url = SiteAnswer::url(
        SiteHosts::Service::Interaction, "/ClientInterface/IGetInteraction.aspx?BookId=" + std::to_string(m_rzBookId));
    auto request = RZHTTPRequest::requestWithURL(url);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(kInteractiveTimeout);
    request->setMaxResponseBytes(AnswerBounds::kPage);
    // The tag decides which handler requestFinished and requestFailed route to.
    request->setTag(tag);
    request->setDelegate(std::static_pointer_cast<RQHTTPRequestDelegate>(self()));
    // Replaces the strong hold on any earlier fetch. That fetch stays in m_started, so clean can
    // still cancel it.
    m_request = request;
    keep(request);
    return request;
}

void LocalInteractiveViewController::getInteractionWithTag(int tag) {
    auto request = fetch(tag);
    // The referrer is recorded before the request starts. It uses the request's URL and the screen
    // title.
    Ostra::createOstraReferrer(kInteractiveClassName, replaceMark("《%@》投票互动", title()), kInteractiveClassName, kInteractiveClassName,
                               request->url(), kInteractiveClassName);
    request->startAsynchronous();
}

void LocalInteractiveViewController::refreshData() {
    // Tag 0 routes the answer to refreshDataFinished, which only updates the labels.
    fetch(0)->startAsynchronous();
    startSpinner();
}

void LocalInteractiveViewController::requestForInteractiveWithAction(const std::string& action, int tag,
                                                                     const Fields& data) {
    auto form = RZFormDataRequest::requestWithURL(
        SiteAnswer::url(SiteHosts::Service::Interaction, "/ClientInterface/ISetInteraction.aspx"));
    form->setPostFormat(RQFormDataRequest::URLEncodedPostFormat);
    form->setStringEncoding("UTF-8");
    // Every send carries BookId, action and areaId first, then the action's own fields in the
    // order given.
    form->addPostValue(std::to_string(m_rzBookId), "BookId");
    form->addPostValue(action, "action");
    form->addPostValue(SiteAreaId, "areaId");
    for (const auto& [key, value] : data)
        form->addPostValue(value, key);
    form->setTimeOutSeconds(kInteractiveTimeout);
    form->setMaxResponseBytes(AnswerBounds::kShort);
    // The tag is the action code, 901 to 907. Since that is neither 0 nor a fetch tag, the answer
    // goes to the send handlers.
    form->setTag(tag);
    form->setDelegate(std::static_pointer_cast<RQHTTPRequestDelegate>(self()));
    m_requestForm = form;
    keep(form);
    form->startAsynchronous();
    startSpinner();
}

void LocalInteractiveViewController::requestFinished(RQHTTPRequest& request) {
    const int tag = request.tag();
    // Routing: 801 and 802 are state fetches, 0 is a refresh, and any other tag is taken as a
    // send.
    if (tag == kFetchFirst || tag == kFetchAfterLogin)
        stateFinished(request);
    else if (tag == 0)
        refreshDataFinished(request);
    else
        interactiveRequestFinished(request);
}

void LocalInteractiveViewController::requestFailed(RQHTTPRequest& request) {
    const int tag = request.tag();
    if (tag == kFetchFirst || tag == kFetchAfterLogin)
        stateFailed(request);
    else if (tag == 0)
        refreshDataFailed(request);
    else
        interactiveRequestFailed(request);
}

void LocalInteractiveViewController::stateFinished(RQHTTPRequest& request) {
    stopSpinner();
    const std::optional<InteractionInfoReply> reply = SiteAnswer::cleanedJSON(request);
    if (!reply || !reply->isMap()) {
        showTip("抱歉，暂时无法获取数据。");
        return;
    }
    const int tag = request.tag();
    // The codes -3, -2 and -1 are refusals. Any other Result goes on to build the pages.
    const int64_t result = wholeNumber((*reply)["Result"]);
    if (result == -3) {
        showTip("抱歉，没有找到此书。");
        return;
    }
    if (result == -2) {
        showTip("抱歉，请求参数错误。");
        return;
    }
    if (result == -1) {
        // Only the first fetch opens the login screen. After a login, a second -1 shows a tip
        // instead of looping back into login.
        if (tag == kFetchFirst) {
            std::weak_ptr<LocalInteractiveViewController> weak = self();
            // Cancelling the pending call first leaves at most one login screen scheduled.
            m_loginLater.cancel();
            // The weak capture keeps a closed screen from opening the login screen later.
            m_loginLater = core::RunLoop::current().postAfter(0.6, [weak] {
                if (auto s = weak.lock())
                    s->showLoginView();
            });
        } else {
            showTip("抱歉，暂时无法登录。");
        }
        return;
    }
    // Once the pages exist, a later state reply is ignored entirely, page objects included. Only
    // refreshDataFinished updates them afterwards.
    if (m_bottomScroll && m_bottomScroll->pageCount() > 0)
        return; // the pages are built once
    if (!m_pageNames.empty())
        return;
    // The page objects are stored before buildPages, which reads them.
    for (const std::string& name : pageOrder())
        *pageField(name) = (*reply)[name];
    buildPages();
}

void LocalInteractiveViewController::stateFailed(RQHTTPRequest&) {
    stopSpinner();
    showTip("抱歉，操作似乎出错了。");
}

void LocalInteractiveViewController::refreshDataFinished(RQHTTPRequest& request) {
    stopSpinner();
    const std::optional<InteractionInfoReply> reply = SiteAnswer::cleanedJSON(request);
    // A refresh fails silently: a bad reply or a refusal code leaves the old counts on screen.
    if (!reply || !reply->isMap())
        return;
    const int64_t result = wholeNumber((*reply)["Result"]);
    if (result >= -3 && result <= -1)
        return;
    // Only the stored objects and the label texts change. The pages and their layout are not
    // rebuilt.
    for (const std::string& name : pageOrder())
        *pageField(name) = (*reply)[name];
    refreshLabels();
}

void LocalInteractiveViewController::refreshDataFailed(RQHTTPRequest&) {
    stopSpinner();
}

void LocalInteractiveViewController::interactiveRequestFinished(RQHTTPRequest& request) {
    stopSpinner();
    const std::optional<InteractionActionReply> reply = SiteAnswer::cleanedJSON(request);
    std::string message;
    // An unreadable reply or a missing Message gives an empty tip.
    if (reply && reply->isMap())
        message = (*reply)["Message"].asString().value_or("");
    showTip(message);
    // The refresh runs whether the send was accepted or refused, so the counts follow the site
    // either way.
    refreshData();
}

void LocalInteractiveViewController::interactiveRequestFailed(RQHTTPRequest&) {
    stopSpinner();
    showTip("抱歉，操作似乎出错了。");
}

void LocalInteractiveViewController::showLoginView() {
    auto* nav = navigationController();
    // Without a navigation controller the login screen is never shown and the screen stays as it
    // is.
    if (!nav)
        return;
    auto login = ZELLoginViewController::create();
    login->setHidesBottomBarWhenPushed(true);
    std::weak_ptr<LocalInteractiveViewController> weak = self();
    login->setCallbackTarget(weak);
    // The callback holds only a weak reference, so the login screen does not keep this controller
    // alive.
    login->setCallbackSelector([weak](const std::any&) {
        if (auto s = weak.lock())
            s->loginCallback();
    });
    nav->pushViewController(login, true);
}

void LocalInteractiveViewController::loginCallback() {
    startSpinner();
    // kFetchAfterLogin stops a second login prompt.
    getInteractionWithTag(kFetchAfterLogin);
}

// ---- sending

std::string LocalInteractiveViewController::actionWord(int code) {
    switch (code) {
    case kCuiGeng:
        return "cg";
    case kDaShang:
        return "ds";
    case kFenHongPiao:
        return "fhp";
    case kPingJia:
        return "pj";
    case kTuiJian:
        return "tj";
    case kYinXiang:
        return "yx";
    case kYuePiao:
        return "yp";
    default:
        // An unknown code gives an empty action word.
        return {};
    }
}

LocalInteractiveViewController::Fields LocalInteractiveViewController::fieldsForAction(int code) const {
    auto chosen = [this](int listTag) -> std::string {
        const auto& list = listForTag(listTag);
        int index = presetIndex(listTag);
        // A list button's selectedIndex overrides the preset. An index outside the list sends an
        // empty value. For example, the tip list without a button uses index 5, which sends
        // moneyType "10000".
        if (auto* b = listButton(listTag))
            index = b->selectedIndex;
        if (index < 0 || static_cast<size_t>(index) >= list.size())
            return {};
        return list[static_cast<size_t>(index)].value;
    };
    auto text = [this](int boxTag) -> std::string {
        auto* box = messageBox(boxTag);
        return box ? box->text() : std::string();
    };
    switch (code) {
    case kCuiGeng:
        return {{"type", chosen(kListCuiGengWords)}, {"count", chosen(kListCuiGengTickets)}};
    case kDaShang:
        return {{"moneyType", chosen(kListDaShang)}, {"description", text(kBoxDaShang)}};
    case kFenHongPiao:
        return {{"count", chosen(kListFenHongPiao)}, {"description", text(kBoxFenHongPiao)}};
    case kPingJia:
        return {{"star", chosen(kListPingJiaWords)}, {"count", chosen(kListPingJiaTickets)}};
    case kTuiJian:
        return {{"count", chosen(kListTuiJian)}};
    case kYuePiao:
        return {{"count", chosen(kListYuePiao)}, {"description", text(kBoxYuePiao)}};
    case kYinXiang:
        // The label is not checked here. btnYinXiangClick checks it and sends without going
        // through the alert.
        return {{"label", m_tfYinXiang ? m_tfYinXiang->text() : std::string()}};
    default:
        return {};
    }
}

void LocalInteractiveViewController::showAlertWithType(int code, const std::string& message) {
    auto alert = ui::AlertView::create("提示", message, std::static_pointer_cast<ui::AlertViewDelegate>(self()), "取消",
                                       {"确定"});
    // The alert's tag carries the action code back to clickedButtonAtIndex.
    alert->setTag(code);
    alert->show();
    // The controller keeps the alert shown last.
    m_lastAlert = alert;
}

void LocalInteractiveViewController::clickedButtonAtIndex(ui::AlertView& alert, int64_t index) {
    const int code = alert.tag();
    // Only index 1 sends. Codes outside 901 to 907 are dropped, and so is 906, which is sent
    // without a confirmation.
    if (index != 1 || code < kCuiGeng || code > kYuePiao || code == kYinXiang)
        return;
    requestForInteractiveWithAction(actionWord(code), code, fieldsForAction(code));
}

void LocalInteractiveViewController::confirm(int code, const std::string& message) {
    hideKeyboard();
    showAlertWithType(code, message);
}

void LocalInteractiveViewController::btnCuiGengClick() {
    confirm(kCuiGeng, "确定提交？");
}
void LocalInteractiveViewController::btnDaShangClick() {
    confirm(kDaShang, "确定打赏？");
}
void LocalInteractiveViewController::btnFenHongClick() {
    confirm(kFenHongPiao, "确定投票？");
}
void LocalInteractiveViewController::btnPingJiaClick() {
    confirm(kPingJia, "确定评价？");
}
void LocalInteractiveViewController::btnTuiJianClick() {
    confirm(kTuiJian, "确定提交？");
}
void LocalInteractiveViewController::btnYuePiaoClick() {
    confirm(kYuePiao, "确定提交？");
}

void LocalInteractiveViewController::btnYinXiangClick() {
    hideKeyboard();
    const std::string label = m_tfYinXiang ? m_tfYinXiang->text() : std::string();
    const size_t n = utf16Length(label);
    // Both an empty label and one of six or more units are refused with a tip and never sent. "印象"
    // counts 2 and is accepted.
    if (n < 1 || n > 5) {
        showTip("印象为1至5个汉字");
        return;
    }
    // Sent at once, without a confirmation alert.
    requestForInteractiveWithAction("yx", kYinXiang, {{"label", label}});
}

void LocalInteractiveViewController::btnYinXiangLabelClick(YinXiangButton& button) {
    // Fills in the text field only; the user still has to press send.
    if (m_tfYinXiang)
        m_tfYinXiang->setText(button.yinXiang);
}

void LocalInteractiveViewController::rechargeAccount() {
    // The recharge page and the help pages open in the browser, not in this screen.
    AccountControls::openInBrowser(SiteHosts::baseUrl(SiteHosts::Service::Mobile) + "/Profile/Charge.aspx");
}

void LocalInteractiveViewController::helpFenHongClick() {
    AccountControls::openInBrowser(SiteHosts::baseUrl(SiteHosts::Service::Interface) + "/help/nvpinpkrule1.aspx#n2");
}

void LocalInteractiveViewController::helpTuiJianClick() {
    AccountControls::openInBrowser(SiteHosts::baseUrl(SiteHosts::Service::Interface) + "/help/tuijianpiao.aspx");
}

void LocalInteractiveViewController::helpYuePiao() {
    AccountControls::openInBrowser(SiteHosts::baseUrl(SiteHosts::Service::Interface) +
                                   "/help/vipshenqin.aspx#%E6%9C%88%E7%A5%A8");
}

} // namespace pw
