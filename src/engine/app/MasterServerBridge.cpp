#include "engine/app/MasterServerBridge.h"

#include <memory>
#include <vector>

#include "base/io/net/MasterServerManager.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/EngineManager.h"

namespace master_server_bridge_detail
{
class ScriptSink final : public MasterServerManager::ScriptSink
{
public:
    void callScript(const std::string& functionName, ScriptReference* target,
                    const std::vector<MasterServerManager::Argument>& arguments) override
    {
        LuauScriptSystem* scripts = EngineManager::getInstance().getScriptSystem();
        if (scripts == nullptr)
            return;
        MethodInvocation invocation;
        invocation.reset();
        // The text arrays live until the call returns.
        std::vector<std::unique_ptr<Value[]>> arrays;
        uint32_t count = 0;
        for (const MasterServerManager::Argument& argument : arguments)
        {
            if (count >= MethodDeclaration::MAX_ARGUMENTS)
                break;
            Value& value = invocation.arguments[count++];
            switch (argument.kind)
            {
            case MasterServerManager::Argument::INT:
                value.setInt(argument.intValue);
                break;
            case MasterServerManager::Argument::BOOL:
                value.setBool(argument.boolValue);
                break;
            case MasterServerManager::Argument::STRING:
                value.setString(argument.text.c_str());
                break;
            case MasterServerManager::Argument::BYTE_ARRAY:
                value.setArray(Value::ByteArrayType, argument.text.data(), uint32_t(argument.text.size()), false);
                break;
            case MasterServerManager::Argument::STRING_ARRAY:
            {
                std::unique_ptr<Value[]> texts(new Value[argument.texts.size() + 1]);
                for (size_t i = 0; i < argument.texts.size(); ++i)
                    texts[i].setString(argument.texts[i].c_str());
                value.setArray(Value::ArrayType, texts.get(), uint32_t(argument.texts.size()), false);
                arrays.push_back(std::move(texts));
                break;
            }
            }
        }
        scripts->callFunction(functionName.c_str(), invocation, count, 0, target);
    }
};

class DebuggerControl final : public MasterServerManager::DebuggerControl
{
public:
    bool isMultiplayerDisabled() override { return DebuggerManager::getInstance().isDebuggerChangedState(); }
    bool isDebuggableGame() override { return DebuggerManager::getInstance().isDebuggingStarted(); }
    void stopDebuggingForGameMode() override
    {
        DebuggerManager& debugger = DebuggerManager::getInstance();
        debugger.stop();
        debugger.setEnabled(false, 1);
    }
};
} // namespace master_server_bridge_detail

void installMasterServerBridge()
{
    static master_server_bridge_detail::ScriptSink sink;
    static master_server_bridge_detail::DebuggerControl debugger;
    MasterServerManager::setDefaultServices(&sink, &debugger);
}
