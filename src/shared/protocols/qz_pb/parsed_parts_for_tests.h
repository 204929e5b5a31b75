#pragma once

// Test helper: what a parse made of a message, counted by
// envelope_parts.h's rule, for the tests and the fuzzer to hold the count
// from the bytes against.

#include <cstddef>
#include <vector>

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

namespace qz_pb_test {

// Unknown fields, and those inside each unknown group.
inline std::size_t partsOf(const google::protobuf::UnknownFieldSet& unknown) {
    std::size_t parts = static_cast<std::size_t>(unknown.field_count());
    for (int i = 0; i < unknown.field_count(); ++i) {
        if (unknown.field(i).type() == google::protobuf::UnknownField::TYPE_GROUP) {
            parts += partsOf(unknown.field(i).group());
        }
    }
    return parts;
}

// Every message object below the envelope, every element of a repeated text
// and every unknown field, also those inside an unknown group.
inline std::size_t partsOf(const google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::size_t parts = partsOf(reflection->GetUnknownFields(message));
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
            if (!field->is_repeated()) {
                parts += 1 + partsOf(reflection->GetMessage(message, field));
                continue;
            }
            for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
                parts += 1 + partsOf(reflection->GetRepeatedMessage(message, field, i));
            }
        } else if (field->is_repeated() && field->type() == FieldDescriptor::TYPE_STRING) {
            parts += static_cast<std::size_t>(reflection->FieldSize(message, field));
        }
    }
    return parts;
}

}  // namespace qz_pb_test
