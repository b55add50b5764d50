#pragma once
// The script API fixture for scene-node methods: scripts make nodes with the create functions and
// nothing owns them, so every parentless node made during a test is destroyed before the engine
// stops. Numbers of a chunk's results are read back as doubles.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/scene/Node.h"
#include "base/misc/EntityManager.h"
#include "support/EngineScriptFixture.h"

namespace testutil
{
class SceneScriptTest : public EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // Ids grow with every construction: anything made from here on has a larger one.
        Node probe(nullptr, false);
        mFirstId = probe.getId();
    }

    void TearDown() override
    {
        std::vector<Entity*> entities;
        EntityManager::getInstance().getEntities(entities);
        std::vector<Node*> roots;
        for (Entity* entity : entities)
            if (entity->getId() > mFirstId && entity->isOfType(EntityType::Node) &&
                static_cast<Node*>(entity)->getParent() == nullptr)
                roots.push_back(static_cast<Node*>(entity));
        for (Node* root : roots)
            delete root;
        EngineScriptTest::TearDown();
    }

    // The chunk's results as numbers (nil and non-numbers give NaN).
    std::vector<double> numbers(const std::string& expression)
    {
        std::vector<double> out;
        for (const std::string& value : run("return " + expression))
        {
            char* end = nullptr;
            double number = std::strtod(value.c_str(), &end);
            out.push_back(end != value.c_str() && *end == '\0' ? number : std::nan(""));
        }
        return out;
    }

    // A node made by a script: its id, kept in the script global of the same name.
    std::string make(const std::string& global, const std::string& createCall)
    {
        std::vector<std::string> id = run(global + " = " + createCall + " return " + global);
        return id.size() == 1 ? id[0] : "0";
    }

    uint32_t mFirstId = 0;
};

// Each component within tolerance of the expected value.
inline void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance = 1e-6)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}
}
