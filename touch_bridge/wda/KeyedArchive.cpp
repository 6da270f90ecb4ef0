#include "wda/KeyedArchive.h"

#include "BridgeErrors.h"
#include "device/Base64.h"

#include <map>
#include <set>

namespace bridge::wda {
namespace {

using Value = plist::Value;

constexpr int kMaxDepth = 64;

[[noreturn]] void refuse(const std::string& what)
{
    throw BridgeFailure("KeyedArchiveError", "The keyed archive is broken: " + what);
}

Value uidValue(std::size_t index)
{
    Value::DictionaryType uid;
    uid.emplace("CF$UID", Value(static_cast<std::int64_t>(index)));
    return Value(std::move(uid));
}

Value textArray(const std::vector<std::string>& texts)
{
    Value::ArrayType array;
    for (const std::string& text : texts)
        array.emplace_back(text);
    return Value(std::move(array));
}

class Encoder {
public:
    Value archive(const ArchiveNode& root)
    {
        objects_.emplace_back("$null");
        const std::size_t top = add(root);
        Value::DictionaryType topLevel;
        topLevel.emplace("root", uidValue(top));
        Value::DictionaryType archive;
        archive.emplace("$version", Value(100000));
        archive.emplace("$archiver", Value("NSKeyedArchiver"));
        archive.emplace("$top", Value(std::move(topLevel)));
        archive.emplace("$objects", Value(std::move(objects_)));
        return Value(std::move(archive));
    }

private:
    std::size_t push(Value value)
    {
        objects_.push_back(std::move(value));
        return objects_.size() - 1;
    }

    std::size_t classOf(const std::vector<std::string>& classes)
    {
        if (const auto known = classes_.find(classes.front()); known != classes_.end())
            return known->second;
        Value::DictionaryType entry;
        entry.emplace("$classname", Value(classes.front()));
        entry.emplace("$classes", textArray(classes));
        const std::size_t index = push(Value(std::move(entry)));
        classes_.emplace(classes.front(), index);
        return index;
    }

    // Booleans and numbers stand in their object's own dictionary; everything else by reference.
    Value member(const ArchiveNode& node)
    {
        switch (node.kind) {
        case ArchiveNode::Boolean: return Value(node.boolean);
        case ArchiveNode::Integer: return Value(node.integer);
        case ArchiveNode::Real: return Value::real(node.real);
        default: return uidValue(add(node));
        }
    }

    Value references(const std::vector<ArchiveNode>& nodes)
    {
        Value::ArrayType list;
        for (const ArchiveNode& node : nodes)
            list.push_back(uidValue(add(node)));
        return Value(std::move(list));
    }

    std::size_t add(const ArchiveNode& node)
    {
        switch (node.kind) {
        case ArchiveNode::Null: return 0;
        case ArchiveNode::Boolean: return push(Value(node.boolean));
        case ArchiveNode::Integer: return push(Value(node.integer));
        case ArchiveNode::Real: return push(Value::real(node.real));
        case ArchiveNode::String: return push(Value(node.text));
        case ArchiveNode::Data: return push(Value::data(plist::encodeBase64(node.text)));
        default: break;
        }
        const std::size_t index = push(Value());
        Value::DictionaryType entry;
        if (node.kind == ArchiveNode::Array) {
            entry.emplace("NS.objects", references(node.items));
            entry.emplace("$class", uidValue(classOf({"NSArray", "NSObject"})));
        } else if (node.kind == ArchiveNode::Dictionary) {
            std::vector<ArchiveNode> keys;
            for (const std::string& key : node.keys)
                keys.push_back(ArchiveNode::stringValue(key));
            entry.emplace("NS.keys", references(keys));
            entry.emplace("NS.objects", references(node.items));
            entry.emplace("$class", uidValue(classOf({"NSDictionary", "NSObject"})));
        } else {
            if (node.classes.empty())
                refuse("an object without a class");
            for (std::size_t i = 0; i < node.keys.size() && i < node.items.size(); ++i)
                entry.insert_or_assign(node.keys[i], member(node.items[i]));
            entry.insert_or_assign("$class", uidValue(classOf(node.classes)));
        }
        objects_[index] = Value(std::move(entry));
        return index;
    }

    Value::ArrayType objects_;
    std::map<std::string, std::size_t> classes_;
};

std::optional<std::size_t> uidIndex(const Value& value)
{
    if (value.kind() != Value::Dictionary || value.dictionary().size() != 1)
        return std::nullopt;
    const Value* uid = value.find("CF$UID");
    if (uid == nullptr || uid->kind() != Value::Integer || uid->integer() < 0)
        return std::nullopt;
    return static_cast<std::size_t>(uid->integer());
}

class Decoder {
public:
    explicit Decoder(const Value::ArrayType& objects) : objects_(objects) {}

    ArchiveNode resolve(const Value& reference, int depth)
    {
        const auto index = uidIndex(reference);
        if (!index)
            return inlineValue(reference);
        if (*index >= objects_.size())
            refuse("a reference beyond the objects");
        if (depth > kMaxDepth)
            refuse("nesting deeper than 64");
        if (!open_.insert(*index).second)
            refuse("a cycle");
        ArchiveNode node = object(objects_[*index], depth);
        open_.erase(*index);
        return node;
    }

private:
    static ArchiveNode inlineValue(const Value& value)
    {
        ArchiveNode node;
        switch (value.kind()) {
        case Value::Boolean: return ArchiveNode::boolValue(value.boolean());
        case Value::Integer: return ArchiveNode::integerValue(value.integer());
        case Value::Real:
            node.kind = ArchiveNode::Real;
            node.real = value.realValue();
            return node;
        case Value::String:
            if (value.text() == "$null")
                return node;
            return ArchiveNode::stringValue(value.text());
        case Value::Data:
            node.kind = ArchiveNode::Data;
            node.text = plist::decodeBase64(value.text()).value_or(std::string());
            return node;
        default: refuse("a value of an unexpected kind");
        }
    }

    std::vector<std::string> classChain(const Value& entry)
    {
        const Value* reference = entry.find("$class");
        const auto index = reference == nullptr ? std::nullopt : uidIndex(*reference);
        if (!index || *index >= objects_.size())
            refuse("an object without its class");
        const Value& described = objects_[*index];
        const Value* name = described.find("$classname");
        if (name == nullptr || name->kind() != Value::String)
            refuse("a class without a name");
        std::vector<std::string> chain{name->text()};
        if (const Value* classes = described.find("$classes"); classes != nullptr && classes->kind() == Value::Array)
            for (std::size_t i = 1; i < classes->array().size(); ++i)
                chain.push_back(classes->array()[i].textOr(""));
        return chain;
    }

    std::vector<ArchiveNode> list(const Value& entry, const char* key, int depth)
    {
        const Value* items = entry.find(key);
        if (items == nullptr || items->kind() != Value::Array)
            refuse(std::string("a collection without ") + key);
        std::vector<ArchiveNode> nodes;
        for (const Value& item : items->array())
            nodes.push_back(resolve(item, depth + 1));
        return nodes;
    }

    ArchiveNode object(const Value& entry, int depth)
    {
        if (entry.kind() != Value::Dictionary)
            return inlineValue(entry);
        const std::vector<std::string> chain = classChain(entry);
        const std::string& name = chain.front();
        ArchiveNode node;
        if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet") {
            node.kind = ArchiveNode::Array;
            node.items = list(entry, "NS.objects", depth);
            return node;
        }
        if (name == "NSDictionary" || name == "NSMutableDictionary") {
            node.kind = ArchiveNode::Dictionary;
            const std::vector<ArchiveNode> keys = list(entry, "NS.keys", depth);
            node.items = list(entry, "NS.objects", depth);
            if (keys.size() != node.items.size())
                refuse("a dictionary whose keys and values differ in number");
            for (const ArchiveNode& key : keys) {
                if (key.kind != ArchiveNode::String)
                    refuse("a dictionary key that is no string");
                node.keys.push_back(key.text);
            }
            return node;
        }
        if (name == "NSString" || name == "NSMutableString") {
            const Value* text = entry.find("NS.string");
            if (text == nullptr || text->kind() != Value::String)
                refuse("a string without its text");
            return ArchiveNode::stringValue(text->text());
        }
        node = ArchiveNode::object(chain);
        for (const auto& [key, value] : entry.dictionary()) {
            if (key == "$class")
                continue;
            node.keys.push_back(key);
            node.items.push_back(resolve(value, depth + 1));
        }
        return node;
    }

    const Value::ArrayType& objects_;
    std::set<std::size_t> open_;
};

} // namespace

ArchiveNode ArchiveNode::boolValue(bool value)
{
    ArchiveNode node;
    node.kind = Boolean;
    node.boolean = value;
    return node;
}

ArchiveNode ArchiveNode::integerValue(std::int64_t value)
{
    ArchiveNode node;
    node.kind = Integer;
    node.integer = value;
    return node;
}

ArchiveNode ArchiveNode::stringValue(std::string value)
{
    ArchiveNode node;
    node.kind = String;
    node.text = std::move(value);
    return node;
}

ArchiveNode ArchiveNode::object(std::vector<std::string> classes)
{
    ArchiveNode node;
    node.kind = Object;
    node.classes = std::move(classes);
    return node;
}

ArchiveNode ArchiveNode::uuid(const std::string& bytes)
{
    ArchiveNode data;
    data.kind = Data;
    data.text = bytes;
    ArchiveNode node = object({"NSUUID", "NSObject"});
    node.field("NS.uuidbytes", std::move(data));
    return node;
}

ArchiveNode ArchiveNode::url(std::string text)
{
    ArchiveNode node = object({"NSURL", "NSObject"});
    node.field("NS.base", ArchiveNode());
    node.field("NS.relative", stringValue(std::move(text)));
    return node;
}

ArchiveNode& ArchiveNode::field(std::string key, ArchiveNode value)
{
    keys.push_back(std::move(key));
    items.push_back(std::move(value));
    return *this;
}

const ArchiveNode* ArchiveNode::find(const std::string& key) const
{
    for (std::size_t i = 0; i < keys.size() && i < items.size(); ++i)
        if (keys[i] == key)
            return &items[i];
    return nullptr;
}

plist::Value encodeKeyedArchive(const ArchiveNode& root)
{
    return Encoder().archive(root);
}

ArchiveNode decodeKeyedArchive(const plist::Value& archive)
{
    const Value* archiver = archive.find("$archiver");
    const Value* objects = archive.find("$objects");
    const Value* top = archive.find("$top");
    if (archiver == nullptr || archiver->textOr("") != "NSKeyedArchiver" || objects == nullptr
        || objects->kind() != Value::Array || top == nullptr)
        refuse("no archive header");
    const Value* root = top->find("root");
    if (root == nullptr || !uidIndex(*root))
        refuse("no root");
    return Decoder(objects->array()).resolve(*root, 0);
}

ArchiveNode xctestConfiguration(const std::string& applicationPath, const std::string& sessionUuid,
                                const std::string& moduleName)
{
    ArchiveNode configuration = ArchiveNode::object({"XCTestConfiguration", "NSObject"});
    configuration.field("testBundleURL", ArchiveNode::url("file://" + applicationPath + "/PlugIns/" + moduleName + ".xctest"))
        .field("sessionIdentifier", ArchiveNode::uuid(sessionUuid))
        .field("productModuleName", ArchiveNode::stringValue(moduleName))
        .field("automationFrameworkPath",
               ArchiveNode::stringValue("/Developer/Library/PrivateFrameworks/XCTAutomationSupport.framework"))
        .field("initializeForUITesting", ArchiveNode::boolValue(true))
        .field("reportResultsToIDE", ArchiveNode::boolValue(true))
        .field("reportActivities", ArchiveNode::boolValue(true))
        .field("testsMustRunOnMainThread", ArchiveNode::boolValue(true))
        .field("testTimeoutsEnabled", ArchiveNode::boolValue(false))
        .field("treatMissingBaselinesAsFailures", ArchiveNode::boolValue(false))
        .field("disablePerformanceMetrics", ArchiveNode::boolValue(false))
        .field("formatVersion", ArchiveNode::integerValue(2))
        .field("testExecutionOrdering", ArchiveNode::integerValue(0));
    return configuration;
}

} // namespace bridge::wda
