/*
 * Gathers the addresses a fetched HTML page or style sheet names, fetches each as a child request
 * on its own queue, and then rewrites the page so those addresses point to inline data or to files
 * saved beside it. The flow is takeOverFinish, which reads the body and extracts addresses, then
 * fetchResources, which resolves, dedupes and queues them, then resourcesFetched once the queue
 * ends, which builds the replacements through replacementFor and rewrites through rewriteHTML or
 * rewriteCSS. The written-to-absolute map, the fetched resource list and the page text are shared
 * between these steps. A request with a parent, or one answered from the cache, is left to finish
 * normally.
 */
#include "network/RQWebPageRequest.h"

#include "network/RQNetworkQueue.h"
#include "platform/core/Paths.h"
#include "platform/net/HeaderText.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/net/Url.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pw {
namespace {

// Where a page names its resources; style elements and attributes are
// searched for the style sheet addresses inside them. The "//" "*/@style"
// step is written in two literals so that no slash-star pair stands in the
// source, which code scanners would take for the start of a comment.
constexpr const char* kXPath = "//link/@href|//a/@href|//script/@src|//img/@src|//frame/@src|//iframe/@src|//style|"
                               "//" "*/@style|//source/@src|//video/@poster|//audio/@src";

// Strips whitespace and single or double quotes from both ends, so " 'a.css' " becomes a.css; text
// made only of those characters gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\"'");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n\"'");
    return s.substr(b, e - b + 1);
}

// Deleters for the libxml objects, so that every early return below frees the document, context
// and result.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// An attribute node gives its value and a style element gives its text; a null content becomes an
// empty string before the libxml buffer is freed.
std::string nodeText(xmlNode* node) {
    xmlChar* c = xmlNodeGetContent(node);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// Matches both style elements and style attributes, since each carries the name "style"; the match
// ignores case.
bool isStyle(xmlNode* node) {
    return node->name && (net::asciiLower(reinterpret_cast<const char*>(node->name)) == "style");
}

// Walks "url(...)" in a style text, calling fn with the position and length of the address inside.
template <typename Fn>
void forEachCssUrl(const std::string& css, Fn fn) {
    // The search runs on a lowered copy so URL( and url( both match, while ')' is found in the
    // original text; both use the same offsets because lowering ASCII keeps the length. For
    // a{b:url('x.png')} the range passed to fn is 'x.png' with its quotes, which callers trim.
    std::string l = net::asciiLower(css);
    size_t pos = 0;
    while ((pos = l.find("url(", pos)) != std::string::npos) {
        size_t start = pos + 4;
        size_t end = css.find(')', start);
        // A "url(" with no closing parenthesis ends the walk, and nothing after it is reported.
        if (end == std::string::npos)
            break;
        fn(start, end - start);
        pos = end + 1;
    }
}

} // namespace

std::shared_ptr<RQWebPageRequest> RQWebPageRequest::requestWithURL(const std::string& url) {
    return std::make_shared<RQWebPageRequest>(url);
}

RQWebPageRequest::RQWebPageRequest(const std::string& url) : RQHTTPRequest(url) {}

RQWebPageRequest::~RQWebPageRequest() = default;

// Makes the same subclass rather than a plain RQHTTPRequest.
std::shared_ptr<RQHTTPRequest> RQWebPageRequest::newRequestOfThisClass(const std::string& url) const {
    return std::make_shared<RQWebPageRequest>(url);
}

std::vector<std::string> RQWebPageRequest::addressesInCSS(const std::string& css) {
    std::vector<std::string> out;
    forEachCssUrl(css, [&](size_t start, size_t length) { out.push_back(trim(css.substr(start, length))); });
    return out;
}

// Parsing recovers from broken markup and never goes to the network; each failure step leaves a
// message in error, when one is given, and returns what has been gathered so far, which is
// nothing.
std::vector<std::string> RQWebPageRequest::addressesInHTML(const std::string& html, std::string* error) {
    std::vector<std::string> out;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOWARNING | HTML_PARSE_NOERROR | HTML_PARSE_NONET | HTML_PARSE_RECOVER));
    if (!doc) {
        if (error)
            *error = "Error: unable to parse reponse XML";
        return out;
    }
    std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(doc.get()));
    if (!ctx) {
        if (error)
            *error = "Error: unable to create new XPath context";
        return out;
    }
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(xmlXPathEvalExpression(BAD_CAST kXPath, ctx.get()));
    if (!result) {
        if (error)
            *error = "Error: unable to evaluate XPath expression!";
        return out;
    }
    xmlNodeSet* nodes = result->nodesetval;
    for (int i = 0; nodes && i < nodes->nodeNr; ++i) {
        xmlNode* node = nodes->nodeTab[i];
        std::string text = nodeText(node);
        // Style text can name several addresses through url(...), while every other match is a
        // single address.
        if (isStyle(node)) {
            for (auto& a : addressesInCSS(text))
                out.push_back(a);
        } else {
            out.push_back(trim(text));
        }
    }
    return out;
}

bool RQWebPageRequest::takeOverFinish() {
    // A cached reply is left to finish as it was stored, with nothing fetched or rewritten.
    if (didUseCachedResponse())
        return false;
    auto ct = responseHeaders().find("Content-Type");
    std::string mime;
    if (ct != responseHeaders().end())
        parseMimeType(&mime, nullptr, ct->second);
    // The type is compared without its parameters and without regard to case, so "Text/HTML;
    // charset=utf-8" counts as HTML.
    mime = net::asciiLower(mime);
    bool html =
        mime == "text/html" || mime == "text/xhtml" || mime == "text/xhtml+xml" || mime == "application/xhtml+xml";
    // Only the page's own reply is taken apart; its resources, style sheets
    // included, are kept as they came.
    if (!m_parentRequest.expired())
        return false;
    if (html)
        m_webContentType = RQHTMLContent;
    else if (mime == "text/css")
        m_webContentType = RQCSSContent;
    else
        return false;

    std::optional<std::string> body;
    // A reply saved to disk is read back from its file; if the file cannot be opened, body stays
    // empty and the request fails here.
    if (!downloadDestinationPath().empty()) {
        std::ifstream in(downloadDestinationPath(), std::ios::binary);
        if (in)
            body = std::string((std::istreambuf_iterator<char>(in)), {});
    } else {
        body = responseData();
    }
    if (!body) {
        failAfterTakeOver(
            RQError::make(RQUnableToCreateRequestErrorType, m_webContentType == RQCSSContent
                                                                ? "Error: unable to read response CSS from disk"
                                                                : "Unable to read HTML string from response"));
        // Returning true means this class now owns the finish: it must end later with
        // finishAfterTakeOver or failAfterTakeOver.
        return true;
    }
    m_pageText = *body;
    std::vector<std::string> addresses;
    if (m_webContentType == RQHTMLContent) {
        std::string err;
        addresses = addressesInHTML(m_pageText, &err);
        if (!err.empty()) {
            failAfterTakeOver(RQError::make(RQUnableToCreateRequestErrorType, err));
            return true;
        }
    } else {
        addresses = addressesInCSS(m_pageText);
    }
    fetchResources(addresses);
    return true;
}

// Walks up the parents, so an address equal to this request's or any ancestor's current or
// original address is not fetched again.
bool RQWebPageRequest::isOnTheWayTo(const std::string& absolute) const {
    if (url() == absolute || originalURL() == absolute)
        return true;
    auto parent = parentRequest();
    return parent && parent->isOnTheWayTo(absolute);
}

void RQWebPageRequest::fetchResources(const std::vector<std::string>& addresses) {
    auto base = net::Url::parse(url());
    std::vector<std::string> toFetch;
    for (const auto& written : addresses) {
        std::string a = trim(written);
        // Addresses shorter than five characters once trimmed, inline data: addresses, and any
        // address when the page's own URL cannot be parsed are all skipped.
        if (a.size() < 5 || net::asciiLower(a).rfind("data:", 0) == 0 || !base)
            continue;
        auto absolute = base->resolve(a);
        if (!absolute || isOnTheWayTo(absolute->absoluteString()))
            continue;
        std::string abs = absolute->absoluteString();
        // The address is recorded both as written and as trimmed, so the lookups in rewriteCSS and
        // rewriteHTML, which trim first, find it either way.
        m_absoluteByWritten[written] = abs;
        m_absoluteByWritten[a] = abs;
        if (std::find(toFetch.begin(), toFetch.end(), abs) == toFetch.end())
            toFetch.push_back(abs); // each address is fetched once
    }
    if (toFetch.empty()) {
        resourcesFetched();
        return;
    }
    m_externalResourceQueue = RQNetworkQueue::queue();
    // Unless resource errors are ignored, one failed resource cancels the rest of the queue.
    m_externalResourceQueue->setShouldCancelAllRequestsOnFailure(!m_shouldIgnoreExternalResourceErrors);
    m_externalResourceQueue->setShowAccurateProgress(showAccurateProgress());
    auto me = std::static_pointer_cast<RQWebPageRequest>(self());
    std::weak_ptr<RQWebPageRequest> weakSelf = me;
    // The queue calls its selectors only while its delegate lives: the page keeps one for it.
    auto owner = std::make_shared<RQHTTPRequestDelegate>();
    m_externalResourceQueue->setDelegate(owner);
    // Each resource is stored under its original address, or its current one when that is empty; a
    // missing body is stored as empty and a missing type as application/octet-stream.
    m_externalResourceQueue->setRequestDidFinishSelector([weakSelf, owner](RQHTTPRequest& r) {
        auto me = weakSelf.lock();
        if (!me)
            return;
        Resource res;
        auto ct = r.responseHeaders().find("Content-Type");
        res.contentType = ct != r.responseHeaders().end() ? ct->second : "application/octet-stream";
        res.data = r.responseData().value_or("");
        me->m_resourceList[r.originalURL().empty() ? r.url() : r.originalURL()] = res;
    });
    m_externalResourceQueue->setRequestDidFailSelector([weakSelf](RQHTTPRequest& r) {
        auto me = weakSelf.lock();
        // Only the first resource error fails the page; a later one finds the error already set.
        if (me && !me->m_shouldIgnoreExternalResourceErrors && r.error() && !me->error())
            me->failAfterTakeOver(r.error());
    });
    // The queue's end leads to the rewrite, and resourcesFetched skips it when a failure has
    // already been reported.
    m_externalResourceQueue->setQueueDidFinishSelector([weakSelf, owner](RQNetworkQueue&) {
        if (auto me = weakSelf.lock())
            me->resourcesFetched();
    });
    for (const auto& abs : toFetch) {
        auto r = RQWebPageRequest::requestWithURL(abs);
        r->setParentRequest(me);
        r->setUrlReplacementMode(m_urlReplacementMode);
        r->setShouldIgnoreExternalResourceErrors(m_shouldIgnoreExternalResourceErrors);
        // Each child is a page request with a parent, so its own takeOverFinish leaves its reply
        // untouched and does not fetch further.
        holdToOwnBounds(*r);
        m_externalResourceQueue->addOperation(r);
    }
    m_externalResourceQueue->go();
}

// Every request in a chain uses the top page's folder: the folder of its download destination, or
// the caches folder when it has none.
std::filesystem::path RQWebPageRequest::resourceFolder() const {
    if (auto parent = parentRequest())
        return parent->resourceFolder();
    return downloadDestinationPath().empty() ? core::Paths::caches()
                                             : std::filesystem::path(downloadDestinationPath()).parent_path();
}

std::string RQWebPageRequest::replacementFor(const std::string& absolute) {
    auto it = m_resourceList.find(absolute);
    if (it == m_resourceList.end())
        return {};
    Resource& res = it->second;
    // Parameters after ';' are dropped from the type, so "text/css; charset=utf-8" yields
    // data:text/css;base64,...
    if (m_urlReplacementMode == RQReplaceExternalResourcesWithData) {
        std::string type = res.contentType;
        auto semi = type.find(';');
        if (semi != std::string::npos)
            type = type.substr(0, semi);
        return "data:" + type + ";base64," + net::base64Encode(res.data);
    }
    if (m_urlReplacementMode == RQReplaceExternalResourcesWithLocalURLs) {
        // Stored beside the page, named by the address's digest.
        std::filesystem::path pageDir = resourceFolder();
        auto u = net::Url::parse(absolute);
        std::string ext = u ? u->pathExtension() : std::string();
        std::string name = net::md5HexUpper(absolute) + (ext.empty() ? "" : "." + ext);
        std::error_code ec;
        std::filesystem::create_directories(pageDir, ec);
        std::ofstream out(pageDir / name, std::ios::binary | std::ios::trunc);
        out.write(res.data.data(), static_cast<std::streamsize>(res.data.size()));
        res.dataPath = (pageDir / name).string();
        return name;
    }
    return {};
}

std::string RQWebPageRequest::rewriteCSS(const std::string& css,
                                         const std::map<std::string, std::string>& replacements) {
    std::string out;
    size_t last = 0;
    forEachCssUrl(css, [&](size_t start, size_t length) {
        std::string address = trim(css.substr(start, length));
        auto it = replacements.find(address);
        out += css.substr(last, start - last);
        // The whole text inside the parentheses, quotes included, is replaced by the new address
        // in single quotes; for url("a.css") with a.css mapped to F.css, the result is
        // url('F.css'). Unmatched addresses are copied unchanged.
        out += it != replacements.end() ? "'" + it->second + "'" : css.substr(start, length);
        last = start + length;
    });
    out += css.substr(last);
    return out;
}

std::string RQWebPageRequest::rewriteHTML(const std::string& html,
                                          const std::map<std::string, std::string>& replacements, bool* ok) {
    *ok = false;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_NOWARNING | HTML_PARSE_NOERROR | HTML_PARSE_NONET | HTML_PARSE_RECOVER));
    if (!doc)
        return {};
    std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(doc.get()));
    if (!ctx)
        return {};
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(xmlXPathEvalExpression(BAD_CAST kXPath, ctx.get()));
    if (!result)
        return {};
    xmlNodeSet* nodes = result->nodesetval;
    for (int i = 0; nodes && i < nodes->nodeNr; ++i) {
        xmlNode* node = nodes->nodeTab[i];
        std::string text = nodeText(node);
        std::string updated;
        bool styleText = isStyle(node) || (node->type == XML_ATTRIBUTE_NODE && node->name &&
                                           net::asciiLower(reinterpret_cast<const char*>(node->name)) == "style");
        if (styleText) {
            updated = rewriteCSS(text, replacements);
        } else {
            auto it = replacements.find(trim(text));
            if (it == replacements.end())
                continue;
            updated = it->second;
        }
        // Nodes whose text is unchanged are not touched.
        if (updated == text)
            continue;
        // Special characters are escaped because xmlNodeSetContent reads entity references in its
        // input; this way an '&' in an address stays literal.
        xmlChar* escaped = xmlEncodeSpecialChars(doc.get(), BAD_CAST updated.c_str());
        xmlNodeSetContent(node, escaped);
        xmlFree(escaped);
    }
    xmlChar* mem = nullptr;
    int size = 0;
    htmlDocDumpMemory(doc.get(), &mem, &size);
    std::string out = mem ? std::string(reinterpret_cast<const char*>(mem), static_cast<size_t>(size)) : std::string();
    xmlFree(mem);
    *ok = true;
    return out;
}

void RQWebPageRequest::resourcesFetched() {
    // A failure or cancel has already ended the request, so nothing more is done.
    if (error() || isRequestCancelled())
        return;
    if (m_urlReplacementMode == RQDontModifyURLs) {
        finishAfterTakeOver();
        return;
    }
    std::map<std::string, std::string> replacements;
    for (const auto& [written, absolute] : m_absoluteByWritten) {
        std::string r = replacementFor(absolute);
        // Addresses with no fetched resource, or in a mode that gives no replacement, keep their
        // written form.
        if (!r.empty())
            replacements[written] = r;
    }
    std::string page;
    if (m_webContentType == RQHTMLContent) {
        bool ok = false;
        page = rewriteHTML(m_pageText, replacements, &ok);
        if (!ok) {
            failAfterTakeOver(RQError::make(RQUnableToCreateRequestErrorType, "Error: unable to parse reponse XML"));
            return;
        }
    } else {
        page = rewriteCSS(m_pageText, replacements);
    }
    // Without a destination or a cache, the local files from replacementFor went to the caches
    // folder, so the page is saved there too, under the digest of its own URL, and its relative
    // names resolve beside it.
    if (downloadDestinationPath().empty() && !downloadCache() &&
        m_urlReplacementMode == RQReplaceExternalResourcesWithLocalURLs) {
        // The page goes beside its resources, which it names by relative paths.
        setDownloadDestinationPath((core::Paths::caches() / (net::md5HexUpper(url()) + ".html")).string());
    }
    if (!downloadDestinationPath().empty()) {
        std::ofstream out(downloadDestinationPath(), std::ios::binary | std::ios::trunc);
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        if (!out) {
            failAfterTakeOver(
                RQError::make(RQUnableToCreateRequestErrorType, "Error: unable to write response CSS to disk"));
            return;
        }
    }
    // The rewritten text replaces the reply's body whether or not it was also written to disk.
    replaceResponseBody(std::move(page));
    finishAfterTakeOver();
}

} // namespace pw
