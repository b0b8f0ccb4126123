#pragma once

// JSON-mapped records: one table per record class of (JSON key, member,
// converter, rule for JSON null), read from and written to Boost.JSON values.
//
//   static const JsonMapping<Vehicle>& jsonMapping() {
//       static const JsonMapping<Vehicle> m = JsonMapping<Vehicle>()
//           .field("Make", &Vehicle::make_)                  // optional: null -> absent
//           .field("NumSeats", &Vehicle::numSeats_, nullAs(0));
//       return m;
//   }
//
// Reading a JSON object:
//   - a key the table does not name is ignored; a mapped key that is missing
//     leaves its member as it was (the record's default when building anew);
//   - JSON null: an std::optional member becomes absent; a plain member takes
//     the null default given with `nullAs`, and without one the whole record
//     fails to build;
//   - a value of the wrong JSON type (a string where a bool is expected, a
//     fraction or an out-of-range number for a 32-bit integer, a number
//     beyond the range of a float, an array where a nested record is
//     expected, ...) makes the whole record fail to build. We never guess
//     what the sender meant, and a half-read record is never handed out;
//   - a top-level value that is not an object builds no record.
// Writing emits every mapped field under its key: absent values (and
// non-finite floating point numbers) as null, numbers and bools as JSON
// numbers and bools, nested records as nested objects.
//
// A converter for a member of type M is any object with
//     using value_type = M;
//     bool read(const boost::json::value& v, M& out, std::string* why) const;  // v is never null
//     void write(const M& in, boost::json::value& out) const;
// A converter whose value_type is X also serves a member of type
// std::optional<X> (null and absent are then handled around it).
//
// Also here: `nested(mapping)` (a converter for a nested record),
// `DynamicMapping` (a mapping chosen per JSON object), `readInto` (an
// answer mapped onto an existing record, all or nothing), `readArray`
// (one record per array element) and `inherit` (a derived class's table
// is its base's rows followed by its own).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ridenear::base {

namespace json_detail {
// Appends "key: " in front of a nested failure text, building "A.B: reason".
void prefixReason(std::string* why, std::string_view key);
void setReason(std::string* why, std::string_view reason);
// Puts "[index]" in front of a failure text of an array element.
void prefixIndex(std::string* why, std::size_t index);
// Logs a nested record that was left out of its parent, and why.
void logDroppedNested(std::string_view reason);
}  // namespace json_detail

// The built-in converters for plain members.
struct StringConverter {
    using value_type = std::string;
    bool read(const boost::json::value& v, std::string& out, std::string* why) const;
    void write(const std::string& in, boost::json::value& out) const;
};
struct BoolConverter {
    using value_type = bool;
    bool read(const boost::json::value& v, bool& out, std::string* why) const;
    void write(bool in, boost::json::value& out) const;
};
// Whole numbers within the 32-bit range; a number with a fraction fails.
struct Int32Converter {
    using value_type = std::int32_t;
    bool read(const boost::json::value& v, std::int32_t& out, std::string* why) const;
    void write(std::int32_t in, boost::json::value& out) const;
};
struct Int64Converter {
    using value_type = std::int64_t;
    bool read(const boost::json::value& v, std::int64_t& out, std::string* why) const;
    void write(std::int64_t in, boost::json::value& out) const;
};
// Any JSON number within the range of a float; NaN and infinities write as null.
struct FloatConverter {
    using value_type = float;
    bool read(const boost::json::value& v, float& out, std::string* why) const;
    void write(float in, boost::json::value& out) const;
};
struct DoubleConverter {
    using value_type = double;
    bool read(const boost::json::value& v, double& out, std::string* why) const;
    void write(double in, boost::json::value& out) const;
};

template <class M>
struct DefaultConverter;
template <>
struct DefaultConverter<std::string> {
    using type = StringConverter;
};
template <>
struct DefaultConverter<bool> {
    using type = BoolConverter;
};
template <>
struct DefaultConverter<std::int32_t> {
    using type = Int32Converter;
};
template <>
struct DefaultConverter<std::int64_t> {
    using type = Int64Converter;
};
template <>
struct DefaultConverter<float> {
    using type = FloatConverter;
};
template <>
struct DefaultConverter<double> {
    using type = DoubleConverter;
};

template <class C>
concept JsonConverter = requires(const C& c, const boost::json::value& v, typename C::value_type& m,
                                 boost::json::value& out, std::string* why) {
    { c.read(v, m, why) } -> std::same_as<bool>;
    c.write(std::as_const(m), out);
};

// The value a plain member takes when its key holds JSON null.
template <class V>
struct NullDefault {
    V value;
};
template <class V>
NullDefault<V> nullAs(V value) {
    return NullDefault<V>{std::move(value)};
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Something that fills a record of type R from a JSON object and writes it
// back: a JsonMapping, or a DynamicMapping that picks one per object.
template <class M, class R>
concept RecordMapping = requires(const M& m, const boost::json::object& o, R& r, boost::json::object& out,
                                 std::string* why) {
    { m.readObject(o, r, why) } -> std::same_as<bool>;
    m.writeObject(std::as_const(r), out);
};

// R itself or one of its base classes.
template <class B, class R>
concept MemberOwner = std::is_base_of_v<B, R>;

template <class R>
class JsonMapping {
  public:
    using Record = R;

    // One row of the table, with its member and converter hidden behind it.
    class Field {
      public:
        explicit Field(std::string key) : key_(std::move(key)) {}
        virtual ~Field() = default;
        Field(const Field&) = delete;
        Field& operator=(const Field&) = delete;
        const std::string& key() const { return key_; }
        // `v` may be null. False (with a reason) when the record must fail.
        virtual bool read(const boost::json::value& v, R& record, std::string* why) const = 0;
        virtual void write(const R& record, boost::json::value& out) const = 0;

      private:
        std::string key_;
    };

    JsonMapping() = default;

    // The builders return the table itself, so that rows chain:
    //   static const JsonMapping<T> m = JsonMapping<T>().field(...).field(...);
    // A member may belong to R or to a base class of R.

    // A member with its default converter; optional members become absent on
    // null, plain members make the record fail on null.
    template <class M, MemberOwner<R> B>
    JsonMapping& field(std::string key, M B::*member) {
        return field(std::move(key), member, defaultConverterFor<M>());
    }

    // A plain member with the value it takes on null.
    template <class M, MemberOwner<R> B, class V>
    JsonMapping& field(std::string key, M B::*member, NullDefault<V> onNull) {
        return field(std::move(key), member, defaultConverterFor<M>(), std::move(onNull));
    }

    // A member with its own converter. A converter of X serves a member of
    // std::optional<X> too.
    template <class M, MemberOwner<R> B, JsonConverter C>
    JsonMapping& field(std::string key, M B::*member, C converter) {
        if constexpr (IsOptional<M>::value && !std::is_same_v<typename C::value_type, M>) {
            static_assert(std::is_same_v<typename C::value_type, typename M::value_type>,
                          "converter does not fit the member");
            return add(std::make_shared<OptionalField<M, C>>(std::move(key), member, std::move(converter)));
        } else {
            static_assert(std::is_same_v<typename C::value_type, M>, "converter does not fit the member");
            return add(std::make_shared<PlainField<M, C>>(std::move(key), member, std::move(converter),
                                                          std::nullopt));
        }
    }

    // A plain member with its own converter and its null default.
    template <class M, MemberOwner<R> B, JsonConverter C, class V>
    JsonMapping& field(std::string key, M B::*member, C converter, NullDefault<V> onNull) {
        static_assert(std::is_same_v<typename C::value_type, M>, "converter does not fit the member");
        return add(std::make_shared<PlainField<M, C>>(std::move(key), member, std::move(converter),
                                                      std::optional<M>(M(std::move(onNull.value)))));
    }

    // A row of any kind (a rule of the caller's own). A row for a key the
    // table already has replaces that row in its place.
    JsonMapping& add(std::shared_ptr<const Field> f) {
        auto found = index_.find(f->key());
        if (found != index_.end()) {
            fields_[found->second] = std::move(f);
        } else {
            fields_.push_back(std::move(f));
        }
        rebuildIndex();
        return *this;
    }

    // All rows of a base class's table; rows added later for the same keys
    // (a derived class's own) replace them.
    template <class B>
    JsonMapping& inherit(const JsonMapping<B>& base) {
        static_assert(std::is_base_of_v<B, R>, "a table is inherited from a base class only");
        for (const auto& f : base.fields()) {
            add(std::make_shared<InheritedField<B>>(f));
        }
        return *this;
    }

    // A new record from a JSON value; no record when `v` is not an object or
    // a field breaks a rule (`why` then says which and why).
    std::optional<R> read(const boost::json::value& v, std::string* why = nullptr) const {
        const boost::json::object* o = v.if_object();
        if (o == nullptr) {
            json_detail::setReason(why, "not a JSON object");
            return std::nullopt;
        }
        std::optional<R> record(std::in_place);
        if (!readObject(*o, *record, why)) {
            return std::nullopt;
        }
        return record;
    }

    // Maps a JSON object onto an existing record: members whose keys the
    // object holds are overwritten, the others keep their values. All or
    // nothing: on failure `target` is left exactly as it was.
    bool readInto(const boost::json::value& v, R& target, std::string* why = nullptr) const {
        const boost::json::object* o = v.if_object();
        if (o == nullptr) {
            json_detail::setReason(why, "not a JSON object");
            return false;
        }
        R copy = target;
        if (!readObject(*o, copy, why)) {
            return false;
        }
        target = std::move(copy);
        return true;
    }

    // Fills `record` from `o` in place; on failure `record` may be half-filled
    // (callers that keep the record use `read` or `readInto`).
    bool readObject(const boost::json::object& o, R& record, std::string* why) const {
        std::size_t guess = 0;
        for (const auto& kv : o) {
            const std::string_view key = kv.key();
            const Field* f = nullptr;
            // Senders tend to write keys in the same order every time, so the
            // row after the last match is tried before the hash lookup.
            if (guess < fields_.size() && fields_[guess]->key() == key) {
                f = fields_[guess].get();
                ++guess;
            } else {
                auto found = index_.find(key);
                if (found == index_.end()) {
                    continue;
                }
                f = fields_[found->second].get();
                guess = found->second + 1;
            }
            if (!f->read(kv.value(), record, why)) {
                return false;
            }
        }
        return true;
    }

    boost::json::object write(const R& record) const {
        boost::json::object out;
        writeObject(record, out);
        return out;
    }

    void writeObject(const R& record, boost::json::object& out) const {
        out.reserve(out.size() + fields_.size());
        for (const auto& f : fields_) {
            f->write(record, out[f->key()]);
        }
    }

    const std::vector<std::shared_ptr<const Field>>& fields() const { return fields_; }

    // The JSON keys in table order.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(fields_.size());
        for (const auto& f : fields_) {
            out.push_back(f->key());
        }
        return out;
    }

  private:
    template <class M>
    static auto defaultConverterFor() {
        if constexpr (IsOptional<M>::value) {
            return typename DefaultConverter<typename M::value_type>::type{};
        } else {
            return typename DefaultConverter<M>::type{};
        }
    }

    template <class M, class C>
    class PlainField final : public Field {
      public:
        PlainField(std::string key, M R::*member, C converter, std::optional<M> onNull)
            : Field(std::move(key)),
              member_(member),
              converter_(std::move(converter)),
              onNull_(std::move(onNull)) {}

        bool read(const boost::json::value& v, R& record, std::string* why) const override {
            if (v.is_null()) {
                if constexpr (IsOptional<M>::value) {
                    if (!onNull_) {
                        (record.*member_).reset();
                        return true;
                    }
                }
                if (!onNull_) {
                    json_detail::setReason(why, "null is not allowed");
                    json_detail::prefixReason(why, this->key());
                    return false;
                }
                record.*member_ = *onNull_;
                return true;
            }
            if (!converter_.read(v, record.*member_, why)) {
                json_detail::prefixReason(why, this->key());
                return false;
            }
            return true;
        }
        void write(const R& record, boost::json::value& out) const override {
            converter_.write(record.*member_, out);
        }

      private:
        M R::*member_;
        C converter_;
        std::optional<M> onNull_;
    };

    // std::optional<X> with a converter for X: null resets, absent writes null.
    template <class M, class C>
    class OptionalField final : public Field {
      public:
        OptionalField(std::string key, M R::*member, C converter)
            : Field(std::move(key)), member_(member), converter_(std::move(converter)) {}

        bool read(const boost::json::value& v, R& record, std::string* why) const override {
            M& m = record.*member_;
            if (v.is_null()) {
                m.reset();
                return true;
            }
            typename M::value_type x{};
            if (!converter_.read(v, x, why)) {
                json_detail::prefixReason(why, this->key());
                return false;
            }
            m = std::move(x);
            return true;
        }
        void write(const R& record, boost::json::value& out) const override {
            const M& m = record.*member_;
            if (m) {
                converter_.write(*m, out);
            } else {
                out = nullptr;
            }
        }

      private:
        M R::*member_;
        C converter_;
    };

    template <class B>
    class InheritedField final : public Field {
      public:
        explicit InheritedField(std::shared_ptr<const typename JsonMapping<B>::Field> base)
            : Field(base->key()), base_(std::move(base)) {}
        bool read(const boost::json::value& v, R& record, std::string* why) const override {
            return base_->read(v, static_cast<B&>(record), why);
        }
        void write(const R& record, boost::json::value& out) const override {
            base_->write(static_cast<const B&>(record), out);
        }

      private:
        std::shared_ptr<const typename JsonMapping<B>::Field> base_;
    };

    void rebuildIndex() {
        index_.clear();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            index_.emplace(fields_[i]->key(), i);
        }
    }

    std::vector<std::shared_ptr<const Field>> fields_;
    // Views into the keys held by `fields_`.
    std::unordered_map<std::string_view, std::size_t> index_;
};

// Chooses the mapping per JSON object when reading, and per record when
// writing (for instance by a type key the object carries).
template <class R>
class DynamicMapping {
  public:
    using ReadChoice = std::function<const JsonMapping<R>&(const boost::json::object&)>;
    using WriteChoice = std::function<const JsonMapping<R>&(const R&)>;

    DynamicMapping(ReadChoice forReading, WriteChoice forWriting)
        : forReading_(std::move(forReading)), forWriting_(std::move(forWriting)) {}

    std::optional<R> read(const boost::json::value& v, std::string* why = nullptr) const {
        const boost::json::object* o = v.if_object();
        if (o == nullptr) {
            json_detail::setReason(why, "not a JSON object");
            return std::nullopt;
        }
        std::optional<R> record(std::in_place);
        if (!readObject(*o, *record, why)) {
            return std::nullopt;
        }
        return record;
    }
    bool readObject(const boost::json::object& o, R& record, std::string* why) const {
        return forReading_(o).readObject(o, record, why);
    }
    boost::json::object write(const R& record) const {
        boost::json::object out;
        writeObject(record, out);
        return out;
    }
    void writeObject(const R& record, boost::json::object& out) const {
        forWriting_(record).writeObject(record, out);
    }

  private:
    ReadChoice forReading_;
    WriteChoice forWriting_;
};

// A nested record read from a nested JSON object with another mapping (kept
// by reference: mappings live as long as the process). A nested record that
// fails to build fails its parent; a nested value that is not an object too.
template <class R, class Mapping>
requires RecordMapping<Mapping, R>
class NestedConverter {
  public:
    using value_type = R;
    explicit NestedConverter(const Mapping& mapping) : mapping_(&mapping) {}
    bool read(const boost::json::value& v, R& out, std::string* why) const {
        const boost::json::object* o = v.if_object();
        if (o == nullptr) {
            json_detail::setReason(why, "expected an object");
            return false;
        }
        return mapping_->readObject(*o, out, why);
    }
    void write(const R& in, boost::json::value& out) const {
        boost::json::object& o = out.emplace_object();
        mapping_->writeObject(in, o);
    }

  private:
    const Mapping* mapping_;
};

// A nested record that is left out, rather than failing its parent, when it
// does not map: the member becomes absent and the reason is logged. For
// details that must never cost the record that holds them (a receipt whose
// recipient cannot be read is still the receipt of a payment that was made).
// Serves a member of type std::optional<R>.
template <class R, class Mapping>
requires RecordMapping<Mapping, R>
class NestedOrAbsentConverter {
  public:
    using value_type = std::optional<R>;
    explicit NestedOrAbsentConverter(const Mapping& mapping) : mapping_(&mapping) {}
    bool read(const boost::json::value& v, std::optional<R>& out, std::string*) const {
        std::string reason = "expected an object";
        if (const boost::json::object* o = v.if_object()) {
            R record{};
            if (mapping_->readObject(*o, record, &reason)) {
                out = std::move(record);
                return true;
            }
        }
        json_detail::logDroppedNested(reason);
        out.reset();
        return true;
    }
    void write(const std::optional<R>& in, boost::json::value& out) const {
        if (in) {
            mapping_->writeObject(*in, out.emplace_object());
        } else {
            out = nullptr;
        }
    }

  private:
    const Mapping* mapping_;
};

template <class R>
NestedOrAbsentConverter<R, JsonMapping<R>> nestedOrAbsent(const JsonMapping<R>& mapping) {
    return NestedOrAbsentConverter<R, JsonMapping<R>>(mapping);
}

template <class R>
NestedConverter<R, JsonMapping<R>> nested(const JsonMapping<R>& mapping) {
    return NestedConverter<R, JsonMapping<R>>(mapping);
}
template <class R>
NestedConverter<R, DynamicMapping<R>> nested(const DynamicMapping<R>& mapping) {
    return NestedConverter<R, DynamicMapping<R>>(mapping);
}

// Each element of a JSON array as a record. No result when `v` is not an
// array or any element fails (`why` names the element's index).
template <class R, class Mapping>
requires RecordMapping<Mapping, R> std::optional<std::vector<R>> readArray(const Mapping& mapping,
                                                                           const boost::json::value& v,
                                                                           std::string* why = nullptr) {
    const boost::json::array* a = v.if_array();
    if (a == nullptr) {
        json_detail::setReason(why, "not a JSON array");
        return std::nullopt;
    }
    std::vector<R> out;
    out.reserve(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        const boost::json::object* o = (*a)[i].if_object();
        if (o == nullptr) {
            json_detail::setReason(why, "not a JSON object");
        }
        if (o == nullptr || !mapping.readObject(*o, out.emplace_back(), why)) {
            json_detail::prefixIndex(why, i);
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace ridenear::base
