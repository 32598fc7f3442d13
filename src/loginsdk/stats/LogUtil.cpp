/*
 * Gathers the kit's usage statistics and uploads them in batches. A caller opens a record in a
 * numbered slot, fills it with setCollectAttr or setValue and closes it. Closing turns the record
 * into one pipe-separated line, which log queues, saves to the cmdListFile plist and wraps,
 * together with a device header from ZelHeader, into the JSON batch m_currentOut. flush sends that
 * batch gzipped, base64-encoded and URL-encoded once it is over 1024 characters or an hour old,
 * and a successful upload drops only the lines it carried. m_mutex guards this shared state, and
 * the singleton is created lazily under its own mutex.
 */
#include "loginsdk/stats/LogUtil.h"

#include "loginsdk/zel_two.h"

#include "loginsdk/GlobalConstants.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/cipher/SdkBase64.h"
#include "loginsdk/requests/ZELHttpRequest.h"
#include "loginsdk/zelConfig.h"
#include "loginsdk/zelOpenAPI.h"
#include "network/Reachability.h"
#include "platform/core/Clock.h"
#include "platform/core/FileManager.h"
#include "platform/core/Log.h"
#include "platform/core/PropertyList.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/device/Device.h"
#include "platform/device/NetworkInterfaces.h"
#include "platform/device/Providers.h"
#include "platform/net/Url.h"

#include <unicode/locid.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace pw {
namespace {

long long ms(double seconds) {
    // Rounds to the nearest millisecond, halves away from zero: 1.2345 s gives 1235.
    return std::llround(seconds * 1000);
}
double now() {
    return core::Clock::shared().now();
}

std::string networkType() {
    auto reach = Reachability::reachabilityForInternetConnection();
    // A missing reachability object is treated as not reachable and so reads "Unknown".
    switch (reach ? reach->currentReachabilityStatus() : NotReachable) {
    case ReachableViaWWAN:
        return "2G/3G";
    case ReachableViaWiFi:
        return "Wi-Fi";
    default:
        return "Unknown";
    }
}

// Puts a backslash before each double quote and passes every other character through unchanged, so
// a"b becomes a\"b.
std::string escapeQuotes(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::filesystem::path pendingFile() {
    return zelConfig::kitFolder() / "cmdListFile";
}

std::mutex& instanceMutex() {
    // Function-local statics are built on first use; this mutex guards only the singleton pointer,
    // and m_mutex guards the instance's state.
    static std::mutex m;
    return m;
}

std::unique_ptr<LogUtil>& instance() {
    static std::unique_ptr<LogUtil> p;
    return p;
}

} // namespace

std::vector<std::string> DataCollectionRecord::fields(double callTime, const std::string& appId) const {
    // Twenty-two fields in a fixed order that description's labels follow. The duration is the
    // difference of the rounded times: a start of 10.0004 s and an end of 10.0016 s give 10000 and
    // 10002, so the duration is 2.
    return {std::to_string(eventCode),
            std::to_string(ms(callTime)),
            appId,
            "2",
            std::to_string(actionId),
            std::to_string(ms(startDate)),
            std::to_string(statusCode),
            std::to_string(ms(endDate) - ms(startDate)),
            "0",
            sessionId,
            guid,
            zelConfig::shareZelConfig().getPhoneNumber(),
            tarvId,
            ptguid,
            " ",
            smsHost,
            networkType(),
            timeCost,
            "IOS" + device::Device::current().systemVersion(),
            std::to_string(ms(endDate)),
            "",
            ""};
}

std::string DataCollectionRecord::line(double callTime) const {
    // Formatting a line also records its event code in GlobalConstants as a side effect.
    GlobalConstants::sharedInstance().setZelEventSignCode(eventCode);
    std::string out;
    for (const std::string& field : fields(callTime, std::to_string(zelOpenAPI::shareZelOpenAPI().appId())))
        out += field + '|';
    return out;
}

std::string DataCollectionRecord::description() const {
    // Nineteen labels, paired with the first nineteen fields; the last three fields are not shown.
    static const char* const kLabels[] = {"数据标识", "CallTime时间戳", "AppId",  "来源标识", "动作标识",
                                          "开始时间戳", "状态",         "花费毫秒数", "次数",     "SessionId",
                                          "Guid",       "Mobile",       "TarvId",     "ptguid",   "sim",
                                          "短信特服号", "网络类型",     "每次耗时",   "sdk版本"};
    const core::Value appId = core::UserDefaults::standard().get("appId").value_or(core::Value());
    // The appId in user defaults may be stored as text or as a number; if it is neither or absent,
    // the field is empty.
    const std::string app = appId.asString().value_or(appId.asInt() ? std::to_string(*appId.asInt()) : "");
    // Uses the current time as the call time, unlike line, whose caller passes it.
    const auto values = fields(now(), app);
    std::string out;
    for (size_t i = 0; i < std::size(kLabels); ++i)
        out += (i ? "|" : "") + std::string(kLabels[i]) + ":" + values[i];
    return out;
}

ZelHeader::~ZelHeader() {
    // The repeating timer's callback holds this, so it must be invalidated before the header goes.
    if (m_locationTimer)
        m_locationTimer->invalidate();
}

void ZelHeader::initLocation() {
    if (!m_locationTimer) {
        // On the main loop, whichever thread made the header; destroying the
        // header invalidates the timer, so no tick reaches it afterwards.
        m_locationTimer = core::Timer::create(60, true, [this](core::Timer&) { updateLocation(); });
        core::RunLoop::runOnMain([timer = m_locationTimer] { core::RunLoop::current().addTimer(timer); }, false);
    }
    // The first position is read at once, not a minute later at the first tick.
    updateLocation();
}

void ZelHeader::updateLocation() {
    auto provider = device::LocationProvider::current();
    auto enabled = PersistentUtil::sharedInstance().objectForKey("locationServiceEnable");
    // Positions are read only when location access is authorized and the stored flag
    // "locationServiceEnable" is true, or a non-zero number. A missing flag counts as off.
    if (!provider->authorized() || !enabled || !enabled->asBool().value_or(enabled->asInt().value_or(0) != 0))
        return;
    // With no fix available, the previous coordinates stay as they were.
    if (auto fix = provider->fix()) {
        m_latitude = fix->latitude;
        m_longitude = fix->longitude;
    }
}

std::string ZelHeader::localWifiIPAddress() {
    // Empty when no IPv4 address is found.
    return device::NetworkInterfaces::ipv4Address().value_or("");
}

std::string ZelHeader::buildHeader() const {
    auto& dev = device::Device::current();
    std::string mac = zelConfig::macAddress().value_or("");
    auto carrier = device::CarrierProvider::current()->carrier();
    std::string mcc = carrier ? carrier->mobileCountryCode : "";
    std::string mnc = carrier ? carrier->mobileNetworkCode : "";
    std::string iso = carrier ? carrier->isoCountryCode : "";
    icu::Locale locale = icu::Locale::getDefault();
    std::time_t t = static_cast<std::time_t>(core::Clock::shared().now());
    std::tm local{};
    localtime_r(&t, &local);
    auto screen = dev.screen();
    std::string wifi = localWifiIPAddress();
    std::string version = "IOS " + dev.systemVersion();

    std::string out;
    // The first call opens the object with "{" and later calls add ","; the value is written
    // between quotes without escaping. For example, text("48","1.1") on an empty out gives
    // {"48":"1.1".
    auto text = [&](const char* key, const std::string& value) {
        out += out.empty() ? "{" : ",";
        out += "\"" + std::string(key) + "\":\"" + value + "\"";
    };
    // Same as text, except that the value goes in unquoted.
    auto number = [&](const char* key, long long value) {
        out += out.empty() ? "{" : ",";
        out += "\"" + std::string(key) + "\":" + std::to_string(value);
    };
    text("29", mac);
    text("30", dev.model());
    text("46", mac);
    for (const char* k : {"53", "54", "51", "47"})
        text(k, "");
    text("48", "1.1");
    text("31", "");
    text("32", "");
    text("33", dev.systemName());
    text("34", version);
    text("36", version);
    text("37", locale.getCountry());
    text("38", locale.getLanguage());
    // Integer division truncates toward zero: an offset of +19800 s gives 5, and one of -12600 s
    // gives -3.
    text("39", std::to_string(local.tm_gmtoff / 3600));
    text("40",
         std::to_string(static_cast<long>(screen.width)) + "*" + std::to_string(static_cast<long>(screen.height)));
    text("41", networkType());
    text("50", wifi);
    text("50", wifi);
    text("45", carrier ? mcc + "+" + mnc : "");
    // The casts drop the fraction, so 31.9 becomes 31 and -0.5 becomes 0.
    number("42", static_cast<long long>(m_latitude.load()));
    number("43", static_cast<long long>(m_longitude.load()));
    text("61", "");
    text("44", std::to_string(static_cast<int>(dev.orientation())));
    text("55", "");
    text("56", "");
    text("56", mcc);
    text("57", mnc);
    text("68", mac);
    text("67", iso);
    return out + "}";
}

std::string ZelHeader::setupContent(double time) {
    // The setup item: type "12" with the time in milliseconds.
    return "{\"3\":\"12\",\"21\":1,\"66\":" + std::to_string(ms(time)) + "}";
}

std::string ZelHeader::buildContent(const std::string& line, const std::string& event, double time) {
    // Only the line's quotes are escaped; the event name goes in as given.
    return "{\"3\":\"18\",\"21\":1,\"66\":" + std::to_string(ms(time)) + ",\"20\":\"" + escapeQuotes(line) +
           "\",\"19\":\"" + event + "\"}";
}

LogUtil& LogUtil::sharedInstance() {
    // Creates the instance on first use. After resetShared, references obtained earlier no longer
    // point to a live object, and the next call builds a fresh one.
    std::lock_guard lock(instanceMutex());
    if (!instance())
        instance().reset(new LogUtil());
    return *instance();
}

void LogUtil::resetShared() {
    std::lock_guard lock(instanceMutex());
    instance().reset();
}

void LogUtil::initHeader() {
    std::lock_guard lock(m_mutex);
    // Runs once. If log ran first and built the header, this returns at once and the saved lines
    // are never loaded, so it has to come before the first log for them to be sent.
    if (m_header)
        return;
    m_header = std::make_unique<ZelHeader>();
    m_header->initLocation();
    std::vector<std::string> lines;
    // A missing file or one that is not an array gives an empty list, and non-text items are
    // skipped.
    if (auto list = core::PropertyList::readFile(pendingFile()); list && list->isArray())
        for (const auto& item : *list->asArray())
            if (auto s = item.asString())
                lines.push_back(*s);
    m_cmdList = std::move(lines);
}

void LogUtil::startCollectWithEventId(int slot) {
    std::lock_guard lock(m_mutex);
    DataCollectionRecord record;
    record.startDate = now();
    // Reopening a slot replaces any record still open in it, together with its start time.
    m_records[slot] = record;
}

void LogUtil::setCollectAttr(const core::Value& attrs, int slot) {
    // Only keys present as integers are copied; the record's other fields keep their values.
    recordOfEventId(slot, [&](DataCollectionRecord& r) {
        if (auto v = attrs["statusCode"].asInt())
            r.statusCode = static_cast<int32_t>(*v);
        if (auto v = attrs["actionId"].asInt())
            r.actionId = static_cast<uint32_t>(*v);
        if (auto v = attrs["eventSign"].asInt())
            r.eventCode = static_cast<uint32_t>(*v);
    });
}

bool LogUtil::setValue(const core::Value& value, const std::string& key, int slot) {
    // Number keys read a non-integer value as 0, and text keys read a non-text value as "".
    const auto number = [&] { return value.asInt().value_or(0); };
    const auto text = [&] { return value.asString().value_or(""); };
    bool known = true;
    const bool open = recordOfEventId(slot, [&](DataCollectionRecord& r) {
        if (key == "eventCode")
            r.eventCode = static_cast<uint32_t>(number());
        else if (key == "actionId")
            r.actionId = static_cast<uint32_t>(number());
        else if (key == "statusCode")
            r.statusCode = static_cast<int32_t>(number());
        else if (key == "timeCost")
            r.timeCost = text();
        else if (key == "smsHost")
            r.smsHost = text();
        else if (key == "guid")
            r.guid = text();
        else if (key == "ptguid")
            r.ptguid = text();
        else if (key == "sessionId")
            r.sessionId = text();
        else if (key == "tarvId")
            r.tarvId = text();
        else
            known = false;
    });
    // True only when recordOfEventId reports true and the key is one of the nine names above; any
    // other key leaves the record untouched and returns false.
    return open && known;
}

// A slot with no open record logs nothing.
void LogUtil::endCollectionWithEventId(int slot) {
    std::optional<DataCollectionRecord> record;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_records.find(slot);
        if (it == m_records.end())
            return;
        record = it->second;
        m_records.erase(it);
    }
    record->endDate = now();
    log(record->line(now()), 0);
}

// The "guid" of the engine's guid record, empty when it has none.
static std::string engineGuid() {
    auto record = zel_two::shareZelTwo().guid();
    const SdkJsonValue* guid = record ? record->get("guid") : nullptr;
    return guid ? guid->text().value_or("") : "";
}

std::string LogUtil::buildLogContent(int code, double start, double end) {
    // Twelve fields joined by bars: code 5, start 1.0 s and end 1.25 s give
    // "5|1250|<appId>|2|1000|0|250|0||<guid>|<phone>|".
    std::string fields[] = {std::to_string(code),
                            std::to_string(ms(end)),
                            std::to_string(zelOpenAPI::shareZelOpenAPI().appId()),
                            "2",
                            std::to_string(ms(start)),
                            "0",
                            std::to_string(ms(end) - ms(start)),
                            "0",
                            "",
                            engineGuid(),
                            zelConfig::shareZelConfig().getPhoneNumber(),
                            ""};
    std::string out;
    for (size_t i = 0; i < std::size(fields); ++i)
        out += (i ? "|" : "") + fields[i];
    return out;
}

void LogUtil::savePendingLocked() const {
    // The caller must hold m_mutex. The whole list is rewritten each time, as an empty array when
    // there is none.
    core::Value list = core::Value::array();
    for (const auto& line : m_cmdList.value_or(std::vector<std::string>{}))
        list.push(core::Value(line));
    core::FileManager::createDirectories(zelConfig::kitFolder());
    writePrivatePlist(pendingFile(), list);
}

void LogUtil::logLocked(const std::string& line) {
    // The list and the header are both created lazily here when initHeader has not run.
    if (!m_cmdList)
        m_cmdList.emplace();
    if (!m_header) {
        m_header = std::make_unique<ZelHeader>();
        m_header->initLocation();
    }
    // The header is rebuilt on every call, so it carries the latest position and network.
    m_lastHeader = m_header->buildHeader();
    // A line of zero or one character is not queued; checkLogInterval passes "" just to rebuild
    // the batch.
    if (line.size() > 1) {
        m_cmdList->push_back(ZelHeader::buildContent(line, "zel2_sdk_data", now()));
        savePendingLocked();
    }
    if (m_setupItem.empty())
        m_setupItem = ZelHeader::setupContent(now());
    std::string items;
    for (size_t i = 0; i < m_cmdList->size(); ++i)
        items += (i ? "," : "") + (*m_cmdList)[i];
    // The batch holds every queued line, including ones loaded from the plist, in the order they
    // were queued.
    m_currentOut = "{\"27\":" + m_lastHeader + ",\"28\":{\"18\":[" + items + "],\"12\":[" + m_setupItem + "]}}";
}

// The second argument is ignored.
void LogUtil::log(const std::string& line, int) {
    std::lock_guard lock(m_mutex);
    logLocked(line);
}

void LogUtil::flush() {
    std::string batch;
    {
        std::lock_guard lock(m_mutex);
        // There is nothing to send until log has built a batch, or while an upload is in flight.
        if (m_isOutPuting || m_currentOut.empty())
            return;
        // Set before the decision so that a concurrent flush returns at once; it is cleared again
        // when nothing is sent.
        m_isOutPuting = true;
        bool timeUp;
        // The first flush only starts the hour. It stamps the time, schedules checkLogInterval an
        // hour later, and sends only when the batch is already over 1024 characters.
        if (m_lastLogDate <= 1.0) {
            m_lastLogDate = now();
            core::RunLoop::current().postAfter(3600, [] { LogUtil::sharedInstance().checkLogInterval(); });
            timeUp = false;
        } else {
            // Later flushes send once more than 3600 seconds have passed since the stamp. For
            // example, a 900-character batch waits ten minutes after the stamp, while a
            // 1100-character one goes.
            timeUp = now() - m_lastLogDate > 3600;
        }
        if (m_currentOut.size() <= 1024 && !timeUp) {
            m_isOutPuting = false;
            return;
        }
        batch = m_currentOut;
        // Only what this batch carries is removed after it is delivered;
        // lines logged while it is in flight go with the next one.
        m_sentLines = m_cmdList ? m_cmdList->size() : 0;
    }
    // The lock is released first because outPutContent takes m_mutex itself to store the request.
    core::RunLoop::runOnMain([this, batch] { outPutContent(batch); }, true);
    std::lock_guard lock(m_mutex);
    // Clearing the stamp makes the next flush start a new hour.
    m_lastLogDate = 0;
}

void LogUtil::checkLogInterval() {
    std::lock_guard lock(m_mutex);
    // When the stamp is above 3600, the batch is rebuilt with no new line and the stamp is
    // cleared.
    if (m_lastLogDate > 3600.0) {
        logLocked("");
        m_lastLogDate = 0;
    }
}

std::string LogUtil::gzip(const std::string& text) {
    // Empty input returns an empty string rather than an empty gzip stream, and every failure also
    // returns an empty string.
    if (text.empty())
        return {};
    z_stream zs{};
    // Window bits 31, which is 15 plus 16, ask zlib for a gzip wrapper rather than a zlib one.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        core::Log::info("deflateInit2 error!");
        return {};
    }
    std::string out(16384, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // The output grows in 16 KiB steps whenever deflate has filled it.
        if (zs.total_out >= out.size())
            out.resize(out.size() + 16384);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        status = deflate(&zs, Z_FINISH);
        // Z_BUF_ERROR is tolerated because it only means no progress was possible with a full
        // buffer, which the next round enlarges.
        if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) {
            deflateEnd(&zs);
            return {};
        }
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Inflates with the given window bits; the output starts at one and a half
// times the input and grows by half its length.
static std::optional<std::string> inflateStatistics(const std::string& data, int windowBits) {
    // Empty input is an empty result, not a failure.
    if (data.empty())
        return std::string();
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return std::nullopt;
    // For example, a 100-byte input starts with a 150-byte buffer that grows by 50, and a 1-byte
    // input starts with 2 bytes that grow by 1.
    const size_t step = std::max<size_t>(data.size() / 2, 1);
    std::string out(data.size() + step, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (zs.total_out >= out.size())
            out.resize(out.size() + step);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        status = inflate(&zs, Z_SYNC_FLUSH);
        // Every other status, Z_BUF_ERROR included, fails the whole inflate.
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        if (status == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            // Input used up before the stream's end: truncated data.
            inflateEnd(&zs);
            return std::nullopt;
        }
    }
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

std::optional<std::string> LogUtil::uncompressGzip(const std::string& data) {
    // Window bits 15 expect a zlib-wrapped stream.
    return inflateStatistics(data, 15);
}

std::optional<std::string> LogUtil::uncompressGzip2(const std::string& data) {
    // Window bits 31 expect a gzip-wrapped stream.
    return inflateStatistics(data, 31);
}

std::string LogUtil::urlDecodeValue(const std::string& text) {
    std::string plus = text;
    // Plus signs become spaces before percent-unescaping, so an escaped plus survives: "a+b%2B"
    // gives "a b+".
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return net::Url::percentUnescape(plus);
}

std::string LogUtil::urlEncodeValue(const std::string& text) {
    // What may stand in a URL stays, less the delimiters and sub-delimiters,
    // which would end or split a query value.
    return net::Url::percentEscape(text, "-._~'");
}

void LogUtil::outPutContent(const std::string& batch) {
    // Gzip, then base64, then URL-encoding, so the batch fits in one query value.
    std::string packed = gzip(batch);
    std::string encoded = melk::base64_encode_zel(std::vector<uint8_t>(packed.begin(), packed.end()));
    std::string url =
        zelConfig::shareZelConfig().dynamicWith("datacollect/sendBase64.shtm?msg=") + urlEncodeValue(encoded);
    auto request = ZELHttpRequest::initWithURL(url);
    // The kit's own statistics, never the user's business: the status bar's
    // spinner stays still while they are sent.
    request->setShowsNetworkActivity(false);
    // The callbacks go through sharedInstance rather than this.
    request->setDidFinishSelector([](ZELHttpRequest& r) { LogUtil::sharedInstance().logRequestSuccess(r); });
    request->setDidFailSelector([](ZELHttpRequest& r) { LogUtil::sharedInstance().logRequestFail(r); });
    {
        std::lock_guard lock(m_mutex);
        // Stored under the lock but started after it, so the callbacks, which also lock m_mutex,
        // are not held up by this method.
        m_request = request;
    }
    request->startAsynchronous();
}

void LogUtil::logRequestSuccess(ZELHttpRequest&) {
    std::lock_guard lock(m_mutex);
    // Only what this batch carried is removed: a line logged while it was in
    // flight was never sent and goes with the next batch.
    if (m_cmdList) {
        // The count is clamped to the list's size, so the erase stays within the list.
        size_t sent = std::min(m_sentLines, m_cmdList->size());
        m_cmdList->erase(m_cmdList->begin(), m_cmdList->begin() + static_cast<long>(sent));
        savePendingLocked();
    }
    m_sentLines = 0;
    m_isOutPuting = false;
    // With the batch cleared, flush sends nothing more until log builds a new one.
    m_currentOut.clear();
    m_request.reset();
}

void LogUtil::logRequestFail(ZELHttpRequest&) {
    // The lines stay queued and saved, so the next batch that log builds carries them again.
    std::lock_guard lock(m_mutex);
    m_sentLines = 0;
    m_isOutPuting = false;
    m_currentOut.clear();
    m_request.reset();
}

std::vector<std::string> LogUtil::pendingLines() const {
    // These accessors return copies taken under the lock, not live views.
    std::lock_guard lock(m_mutex);
    return m_cmdList.value_or(std::vector<std::string>{});
}

std::string LogUtil::currentBatch() const {
    std::lock_guard lock(m_mutex);
    return m_currentOut;
}

bool LogUtil::isUploading() const {
    std::lock_guard lock(m_mutex);
    return m_isOutPuting;
}

} // namespace pw
