#pragma once
// How long a test waits for something due to happen before it calls it a
// hang. Only a hang should reach it: on a machine whose cores are all busy,
// a sanitizer build can take minutes over what takes a second on a quiet
// one, and a late answer is not a fault. A wait for something that must NOT
// happen passes its own short time instead.
namespace pw::test {
inline constexpr double kHangSeconds = 600;
} // namespace pw::test
