/*
 * Stores the parser's array in a vector whose size is only its capacity; m_count marks how many
 * leading slots hold elements, and the slots after them stay empty. m_mutations does two jobs: 0
 * marks the array immutable, and any other value is the stamp that fast enumeration records on its
 * first batch and compares on later ones. Each mutating method therefore checks it first and steps
 * it last. Errors are thrown as standard exceptions carrying collection-style messages built by
 * jcCollectionMessage.
 */
#include "foundation/codec/JCArray.h"

#include <stdexcept>

namespace pw {

std::string jcCollectionMessage(const char* className, const char* operation, const std::string& what) {
    return std::string("*** -[") + className + " " + operation + "]: " + what;
}

namespace {
std::string beyondBounds(const char* operation, std::uint64_t index, std::uint64_t bound) {
    return jcCollectionMessage("JCArray", operation,
                               "index (" + std::to_string(index) + ") beyond bounds (" + std::to_string(bound) + ")");
}
} // namespace

std::shared_ptr<JCArray> JCArray::make(std::vector<JCObject> objects, bool mutableContainers) {
    auto a = std::make_shared<JCArray>();
    // Count and capacity start equal, so there are no spare slots until an insert grows the
    // vector.
    a->m_count = static_cast<std::uint32_t>(objects.size());
    a->m_objects = std::move(objects);
    a->m_mutations = mutableContainers ? 1 : 0;
    return a;
}

void JCArray::allocWithZone() {
    throw std::invalid_argument("*** - [JCArray allocWithZone:]: The JCArray class is private to JSONCodec and should "
                                "not be used in this fashion.");
}

std::size_t JCArray::countByEnumeratingWithState(JCFastEnumerationState& state, JCObject* objects,
                                                 std::size_t count) const {
    // The first batch keeps a pointer to the counter and its value at that moment; later batches
    // compare against that snapshot. state.state is the index of the next element to hand out.
    if (state.mutationsPtr == nullptr) {
        state.mutationsPtr = &m_mutations;
        state.extra[0] = m_mutations;
    } else {
        jcCheckEnumerationMutation(state, "JCArray");
    }
    std::size_t n = 0;
    while (n < count && state.state < m_count)
        objects[n++] = m_objects[state.state++];
    state.itemsPtr = objects;
    return n;
}

const JCObject& JCArray::objectAtIndex(std::uint32_t index) const {
    if (index >= m_count)
        throw std::out_of_range(beyondBounds("objectAtIndex:", index, m_count));
    return m_objects[index];
}

void JCArray::getObjectsRange(std::vector<JCObject>* out, std::uint32_t location, std::uint32_t length) const {
    // Summed in 64 bits so that a large location plus length cannot wrap past the bound check;
    // location 3 and length 4 on 5 elements give end 7 and report index (7) beyond bounds (5).
    const std::uint64_t end = static_cast<std::uint64_t>(location) + length;
    if (location > m_count || end > m_count)
        throw std::out_of_range(beyondBounds("getObjects:range:", end, m_count));
    if (!out && end > 0)
        throw std::invalid_argument(jcCollectionMessage(
            "JCArray", "getObjects:range:",
            "pointer to objects array is NULL but range length is " + std::to_string(end)));
    for (std::uint64_t i = location; i < end; ++i)
        out->push_back(m_objects[i]);
}

void JCArray::checkMutable(const char* operation) const {
    if (m_mutations == 0)
        throw std::logic_error(jcCollectionMessage("JCArray", operation, "mutating method sent to immutable object"));
}

void JCArray::stepMutations() {
    // Wraps from UINT32_MAX to 1, skipping 0, so a mutable array never starts to read as
    // immutable.
    m_mutations = m_mutations == UINT32_MAX ? 1 : m_mutations + 1;
}

void JCArray::insertObjectAtIndex(JCObject object, std::uint32_t index) {
    checkMutable("insertObject:atIndex:");
    // index == count is allowed and appends, so the reported bound is count + 1.
    if (index > m_count)
        throw std::out_of_range(beyondBounds("insertObject:atIndex:", index, m_count + 1ull));
    // Grows by 16 slots whenever fewer than two would be left, so the shift below always has the
    // slot at m_count to move into: 3 elements in 3 slots grow to 19 slots.
    if (m_count + 1 >= m_objects.size())
        m_objects.resize(m_objects.size() + 16);
    for (std::uint32_t i = m_count; i > index; --i)
        m_objects[i] = std::move(m_objects[i - 1]);
    m_objects[index] = std::move(object);
    ++m_count;
    stepMutations();
}

void JCArray::removeObjectAtIndex(std::uint32_t index) {
    checkMutable("removeObjectAtIndex:");
    if (index >= m_count)
        throw std::out_of_range(beyondBounds("removeObjectAtIndex:", index, m_count));
    for (std::uint32_t i = index; i + 1 < m_count; ++i)
        m_objects[i] = std::move(m_objects[i + 1]);
    // The freed last slot is reset to an empty JCObject so it no longer holds the removed value;
    // the capacity is kept.
    m_objects[--m_count] = JCObject();
    stepMutations();
}

void JCArray::replaceObjectAtIndexWithObject(std::uint32_t index, JCObject object) {
    checkMutable("replaceObjectAtIndex:withObject:");
    if (index >= m_count)
        throw std::out_of_range(beyondBounds("replaceObjectAtIndex:withObject:", index, m_count));
    m_objects[index] = std::move(object);
    stepMutations();
}

std::shared_ptr<JCArray> JCArray::copy() {
    // Returning itself needs the array to be owned by a shared_ptr, which make provides.
    if (!isMutable())
        return shared_from_this();
    // Only the m_count used slots are copied, so spare capacity is dropped.
    return make(std::vector<JCObject>(m_objects.begin(), m_objects.begin() + m_count), false);
}

std::shared_ptr<JCArray> JCArray::mutableCopy() const {
    return make(std::vector<JCObject>(m_objects.begin(), m_objects.begin() + m_count), true);
}

} // namespace pw
