// Every message of the schema, filled through reflection, survives
// serialising and parsing unchanged; and every schema file is registered
// with the imports and the number of types the peers rely on.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/util/message_differencer.h>

#include "shared/protocols/qz_pb/qz_pb_test_bytes.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

struct SchemaFile {
    const char* name;
    std::vector<std::string> imports;  // in declaration order
    int messages;                      // top-level messages
    int enums;                         // top-level enumerations
};

// Registration order: main first, port_mapping last.
const std::vector<SchemaFile> kSchemaFiles = {
    {"main.proto",
     {"general.proto", "pobo.proto", "notification.proto", "connect.proto", "input_event.proto",
      "rpc_main.proto", "port_mapping.proto"},
     1, 0},
    {"general.proto", {"defines.proto", "feature_flag.proto"}, 24, 0},
    {"defines.proto", {}, 1, 18},
    {"connect.proto", {"defines.proto", "feature_flag.proto"}, 7, 0},
    {"pobo.proto", {}, 17, 2},
    {"input_event.proto", {}, 3, 0},
    {"notification.proto", {"defines.proto"}, 8, 0},
    {"feature_flag.proto", {}, 1, 11},
    {"draw.proto", {}, 9, 0},
    {"rpc_main.proto", {"rpc_message.proto", "rpc_file_transfer.proto", "clipboard.proto", "draw.proto"}, 4, 0},
    {"rpc_message.proto", {"defines.proto"}, 47, 0},
    {"rpc_file_transfer.proto", {"defines.proto"}, 29, 0},
    {"clipboard.proto", {"defines.proto"}, 24, 0},
    {"port_mapping.proto", {}, 1, 0},
};

const FileDescriptor* findFile(const std::string& name) {
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

TEST(QzPbSchema, EveryFileIsRegisteredWithItsImportsAndTypes) {
    for (const SchemaFile& expected : kSchemaFiles) {
        SCOPED_TRACE(expected.name);
        const FileDescriptor* file = findFile(expected.name);
        ASSERT_NE(file, nullptr) << "not in the generated pool";
        EXPECT_EQ(file->package(), "qz_pb");
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "schema files set no options";
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
        EXPECT_EQ(imports, expected.imports);
        EXPECT_EQ(file->message_type_count(), expected.messages);
        EXPECT_EQ(file->enum_type_count(), expected.enums);
    }
}

void collectMessages(const Descriptor* type, std::vector<const Descriptor*>& out) {
    if (type->options().map_entry()) return;  // reached through its map field
    out.push_back(type);
    for (int i = 0; i < type->nested_type_count(); ++i) collectMessages(type->nested_type(i), out);
}

std::vector<const Descriptor*> allMessages() {
    std::vector<const Descriptor*> out;
    for (const SchemaFile& schema : kSchemaFiles) {
        const FileDescriptor* file = findFile(schema.name);
        if (file == nullptr) continue;
        for (int i = 0; i < file->message_type_count(); ++i) collectMessages(file->message_type(i), out);
    }
    return out;
}

// Fills every field with a value that is not its default and exercises the
// encoding: negative 32-bit numbers (ten-byte varints), the top of unsigned
// ranges, non-ASCII text, bytes that are not UTF-8, undeclared enum numbers
// in lists. In each real oneof only member `variant % size` is set.
class Filler {
public:
    void fill(Message& message, int variant, int depth) const {
        const Descriptor* type = message.GetDescriptor();
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* field = type->field(i);
            if (const auto* oneof = field->real_containing_oneof()) {
                if (oneof->field(variant % oneof->field_count()) != field) continue;
            }
            if (field->is_map()) {
                fillMapEntry(message, field, "k1", depth);
                fillMapEntry(message, field, "k2", depth);
            } else if (field->is_repeated()) {
                addValue(message, field, 0, depth);
                addValue(message, field, 1, depth);
            } else {
                setValue(message, field, depth);
            }
        }
    }

private:
    static constexpr int kMaxDepth = 4;

    void fillMapEntry(Message& message, const FieldDescriptor* field, const std::string& key, int depth) const {
        Message* entry = message.GetReflection()->AddMessage(&message, field);
        const Reflection* reflection = entry->GetReflection();
        reflection->SetString(entry, field->message_type()->map_key(), key);
        setValue(*entry, field->message_type()->map_value(), depth + 1);
    }

    void setValue(Message& message, const FieldDescriptor* field, int depth) const {
        const Reflection* r = message.GetReflection();
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(&message, field, -123456); break;
        case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(&message, field, -(int64_t{1} << 40)); break;
        case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(&message, field, 0xFFFFFFF0u); break;
        case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(&message, field, 0xFFFFFFFFFFFFFFF0ull); break;
        case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(&message, field, -0.5f); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(&message, field, 1234.5); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(&message, field, true); break;
        case FieldDescriptor::CPPTYPE_ENUM: {
            const auto* values = field->enum_type();
            r->SetEnumValue(&message, field, values->value(values->value_count() - 1)->number());
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING: r->SetString(&message, field, textOrBytes(field)); break;
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            Message* sub = r->MutableMessage(&message, field);
            if (depth < kMaxDepth) fill(*sub, 0, depth + 1);
            break;
        }
        }
    }

    void addValue(Message& message, const FieldDescriptor* field, int index, int depth) const {
        const Reflection* r = message.GetReflection();
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(&message, field, index == 0 ? -1 : 150); break;
        case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(&message, field, index == 0 ? -1 : 1); break;
        case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(&message, field, index == 0 ? 0 : 300); break;
        case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(&message, field, index == 0 ? 0 : 300); break;
        case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(&message, field, index == 0 ? -0.0f : 1.0f); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(&message, field, index == 0 ? -0.0 : 1.0); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(&message, field, index == 0); break;
        case FieldDescriptor::CPPTYPE_ENUM:
            // The second element is a number no enumeration declares.
            r->AddEnumValue(&message, field, index == 0 ? 0 : 77);
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            r->AddString(&message, field, index == 0 ? std::string() : textOrBytes(field));
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE: {
            // An empty element still counts: list lengths survive.
            Message* element = r->AddMessage(&message, field);
            if (index == 1 && depth < kMaxDepth) fill(*element, 1, depth + 1);
            break;
        }
        }
    }

    static std::string textOrBytes(const FieldDescriptor* field) {
        if (field->type() == FieldDescriptor::TYPE_BYTES) return std::string("\x00\xFF\xC3\x28", 4);
        return "n\xC3\xA4me \xE2\x9C\x93 " + field->name();
    }
};

int variantCount(const Descriptor* type) {
    int count = 1;
    for (int i = 0; i < type->real_oneof_decl_count(); ++i) {
        // Synthetic oneofs of proto3 optional fields come after the real ones.
        count = std::max(count, type->oneof_decl(i)->field_count());
    }
    return count;
}

TEST(QzPbSchema, EveryMessageFilledThroughReflectionRoundTrips) {
    const std::vector<const Descriptor*> types = allMessages();
    ASSERT_EQ(types.size(), 176u);  // every message type of the fourteen files
    const Filler filler;
    int checked = 0;
    for (const Descriptor* type : types) {
        const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
        ASSERT_NE(prototype, nullptr) << type->full_name();
        for (int variant = 0; variant < variantCount(type); ++variant) {
            SCOPED_TRACE(type->full_name() + " variant " + std::to_string(variant));
            std::unique_ptr<Message> original(prototype->New());
            filler.fill(*original, variant, 0);

            const std::string bytes = qz_pb_test::serializeDeterministic(*original);
            EXPECT_EQ(bytes.size(), original->ByteSizeLong());
            std::unique_ptr<Message> parsed(prototype->New());
            ASSERT_TRUE(parsed->ParseFromString(bytes));
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *parsed))
                << "before: " << original->ShortDebugString() << "\nafter: " << parsed->ShortDebugString();
            EXPECT_EQ(qz_pb_test::serializeDeterministic(*parsed), bytes);
            EXPECT_TRUE(parsed->GetReflection()->GetUnknownFields(*parsed).empty());
            ++checked;
        }
    }
    // Message alone has 26 members and both carriers more than 20.
    EXPECT_GT(checked, 300);
}

}  // namespace
