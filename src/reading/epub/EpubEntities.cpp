/*
 * Expands one declared entity of a libxml document into plain text, following the references
 * inside it under a byte budget the caller shares. Expander walks the replacement text. Plain runs
 * are appended and tags are skipped. Each "&...;" is resolved in this order: as a character
 * reference, as one of XML's five, as another declared entity of the document (recursing one level
 * deeper), or as an HTML name. Every appended byte and every followed reference is charged to the
 * budget. A stack of the names being expanded catches an entity that reaches itself. The result's
 * leftOut and over flags report what was dropped or cut short.
 */
#include "reading/epub/EpubEntities.h"

#include "platform/core/Text.h"
#include "reading/epub/EpubXml.h"

#include <libxml/entities.h>

#include <algorithm>
#include <vector>

namespace pw::epub {

namespace {

// As deep as the parser itself follows entities within entities.
constexpr int kMostDepth = 40;

// m_open holds views into the entities' own names, so they stay valid while the document lives.
class Expander {
public:
    Expander(const xmlDoc* doc, uint64_t& budget, EntityText& out) : m_doc(doc), m_budget(budget), m_out(out) {}

    void entity(const xmlEntity& entity, int depth) {
        // Only internal general entities with content are expanded: external, parameter and
        // predefined ones, and any nested past kMostDepth, are reported as left out.
        if (entity.etype != XML_INTERNAL_GENERAL_ENTITY || !entity.content || depth > kMostDepth) {
            m_out.leftOut = true;
            return;
        }
        const std::string_view name(reinterpret_cast<const char*>(entity.name));
        // For example, a naming b and b naming a: the second a is found open and reported instead
        // of recursing until the depth bound.
        if (std::find(m_open.begin(), m_open.end(), name) != m_open.end()) {
            m_out.leftOut = true; // it names itself
            return;
        }
        m_open.push_back(name);
        content(reinterpret_cast<const char*>(entity.content), depth);
        m_open.pop_back();
    }

private:
    // A shortfall drops the whole budget to zero and sets over, so this and every enclosing
    // content loop stop at their next step.
    bool spend(uint64_t n) {
        if (n > m_budget) {
            m_budget = 0;
            m_out.over = true;
            return false;
        }
        m_budget -= n;
        return true;
    }

    void text(std::string_view s) {
        if (s.size() > m_budget) {
            // As much as the budget takes, ending on a whole character.
            size_t n = static_cast<size_t>(m_budget);
            // s is longer than the budget, so s[n] is in range. Example: budget 2 and s "aé"
            // (bytes 61 C3 A9): s[2] is a continuation byte, n backs to 1, and only "a" is kept.
            while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
                --n;
            m_out.text.append(s.substr(0, n));
            // Charging the full size fails on purpose, marking over.
            spend(s.size());
            return;
        }
        m_out.text.append(s);
        m_budget -= s.size();
    }

    void character(char32_t c) {
        std::string utf8;
        core::text::appendUtf8(utf8, c);
        text(utf8);
    }

    void reference(std::string_view name, int depth) {
        // Each reference costs one unit even when it yields nothing, so empty entities nested deep
        // still use up the budget.
        if (!spend(1))
            return;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            char32_t c = 0;
            // Eight digits at most keep the value from wrapping char32_t before the range check.
            // For example, "#x41" reads hex 41 to U+0041.
            bool valid = !digits.empty() && digits.size() <= 8;
            for (const char d : digits) {
                const int v = d >= '0' && d <= '9' ? d - '0'
                              : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                            : -1;
                valid = valid && v >= 0;
                c = c * (hex ? 16 : 10) + static_cast<char32_t>(std::max(v, 0));
            }
            valid = valid && c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
            if (valid)
                character(c);
            else
                m_out.leftOut = true;
            return;
        }
        static const std::pair<std::string_view, char> predefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [known, c] : predefined)
            if (name == known) {
                text(std::string_view(&c, 1));
                return;
            }
        // The document's declarations are looked up before HTML's names, so a declared name takes
        // precedence over an HTML one.
        const std::string key(name);
        if (const xmlEntity* declared = xmlGetDocEntity(const_cast<xmlDoc*>(m_doc), reinterpret_cast<const xmlChar*>(key.c_str()))) {
            entity(*declared, depth + 1);
            return;
        }
        if (const char32_t c = htmlEntityCharacter(name)) {
            character(c);
            return;
        }
        m_out.leftOut = true;
    }

    void content(std::string_view c, int depth) {
        size_t i = 0;
        while (i < c.size() && !m_out.over) {
            const size_t special = std::min(c.find_first_of("&<", i), c.size());
            if (special > i) {
                text(c.substr(i, special - i));
                i = special;
                continue;
            }
            if (c[i] == '<') {
                // Markup: its text reads, the tag does not.
                m_out.leftOut = true;
                // A tag with no closing '>' takes the rest of the content with it.
                const size_t gt = c.find('>', i);
                i = gt == std::string_view::npos ? c.size() : gt + 1;
                continue;
            }
            // An '&' with no ';' after it ends this content; the rest is dropped.
            const size_t semicolon = c.find(';', i);
            if (semicolon == std::string_view::npos) {
                m_out.leftOut = true;
                break;
            }
            reference(c.substr(i + 1, semicolon - i - 1), depth);
            i = semicolon + 1;
        }
    }

    const xmlDoc* m_doc;
    uint64_t& m_budget;
    EntityText& m_out;
    std::vector<std::string_view> m_open;
};

} // namespace

// The budget is passed by reference: what remains after this expansion is what the caller can
// spend on the next one.
EntityText expandEntity(const xmlDoc* doc, const xmlEntity& entity, uint64_t& budget) {
    EntityText out;
    Expander(doc, budget, out).entity(entity, 0);
    return out;
}

} // namespace pw::epub
