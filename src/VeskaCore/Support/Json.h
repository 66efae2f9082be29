#pragma once

// The strict JSON kit: every decoder of outside JSON and every encoder of JSON that leaves the process goes
// through these functions, so the rules below hold everywhere.
//
// Reading: the document must be valid UTF-8 ("Invalid UTF-8 string" otherwise) and standard JSON (no
// comments, NaN or infinity). Members are then read with JsonObjectReader.
//
// Known divergences, both from the parser keeping numbers as int64, uint64 or double:
// - a whole document that holds a number too large for a double (1e400) is refused, even when the number
//   sits in a member that no decoder reads;
// - an integer written past the 64-bit range is held as the nearest double, so -9223372036854775809 reads
//   as the int64 minimum.
//
// Writing: compact text, members in the order written, no null for absent values.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "VeskaCore/Support/JsonCodec.h"
#include "VeskaCore/Support/JsonError.h"
#include "VeskaCore/Support/JsonObjectReader.h"
#include "VeskaCore/Support/JsonObjectWriter.h"

namespace veska {

// Parses one JSON document from UTF-8 bytes.
JsonResult<nlohmann::json> parseJson(std::string_view bytes);

// Compact text of a document; text that is not valid UTF-8 gives an invalidValue error, never an exception.
JsonResult<std::string> dumpJson(const nlohmann::ordered_json& document);

// The same document for people to read: two-space indentation, one member or element per line, members in the
// order written. The same error rule as dumpJson.
JsonResult<std::string> dumpJsonIndented(const nlohmann::ordered_json& document);

// Reads a record whose readJson reads one JSON object.
template <JsonReadableRecord T>
JsonResult<T> readJsonRecord(const nlohmann::json& value) {
    JsonObjectReader reader(value);
    T record = T::readJson(reader);
    return reader.finish(std::move(record));
}

// Parses UTF-8 bytes and reads the record from the document.
template <JsonReadableRecord T>
JsonResult<T> decodeJsonRecord(std::string_view bytes) {
    JsonResult<nlohmann::json> document = parseJson(bytes);
    if (!document) {
        return fail(document.error());
    }
    return readJsonRecord<T>(*document);
}

template <JsonWritableRecord T>
JsonResult<nlohmann::ordered_json> encodeJsonObject(const T& record) {
    JsonObjectWriter writer;
    record.writeJson(writer);
    return std::move(writer).finish();
}

template <JsonWritableRecord T>
JsonResult<std::string> encodeJsonRecord(const T& record) {
    JsonObjectWriter writer;
    record.writeJson(writer);
    return std::move(writer).toText();
}

// Nested records: read through their own readJson, written through their own writeJson.
template <class T>
requires JsonReadableRecord<T> || JsonWritableRecord<T>
struct JsonCodec<T> {
    static bool read(const nlohmann::json& value, T& out, JsonError& error) {
        if constexpr (JsonReadableRecord<T>) {
            JsonObjectReader reader(value);
            T record = T::readJson(reader);
            if (!reader.ok()) {
                error = reader.error();
                return false;
            }
            out = std::move(record);
            return true;
        } else {
            error = {JsonError::Kind::typeMismatch, "this record cannot be read", {}};
            return false;
        }
    }

    static bool write(const T& value, nlohmann::ordered_json& out, JsonError& error) {
        if constexpr (JsonWritableRecord<T>) {
            JsonObjectWriter writer;
            value.writeJson(writer);
            if (!writer.ok()) {
                error = writer.error();
                return false;
            }
            out = *std::move(writer).finish();
            return true;
        } else {
            error = {JsonError::Kind::invalidValue, "this record cannot be written", {}};
            return false;
        }
    }
};

}  // namespace veska
