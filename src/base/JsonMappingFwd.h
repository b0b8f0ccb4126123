#pragma once

// The record mapping classes by name only, for headers that declare a
// record's tables without reading or writing JSON themselves. The whole
// machinery (and Boost.JSON) is in base/JsonMapping.h.

namespace ridenear::base {

template <class R>
class JsonMapping;
template <class R>
class DynamicMapping;

}  // namespace ridenear::base
