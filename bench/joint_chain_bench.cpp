// One step of a chain of 100 boxes hinged end to end and hung from the world at one end,
// swinging under gravity in a raw stock Bullet world: joined by the engine's Bt2D6Joint
// against the same chain joined by Bullet's btGeneric6DofSpring2Constraint with rotate order
// XYZ, the same frames and limits (translations locked, turns about z free). Both chains are
// checked to hold together and to swing alike before timing.
#include "BenchCheck.h"
#include "engine/physics/Bt2D6Joint.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int Links = 100;
constexpr float Step = 1.0f / 60.0f;

struct Chain
{
    explicit Chain(bool engineJoint)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration),
          shape(btVector3(0.4f, 0.1f, 0.1f))
    {
        world.setGravity(btVector3(0, -10, 0));
        btVector3 inertia(0, 0, 0);
        shape.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < Links; ++i) {
            states.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), btVector3(static_cast<float>(i) + 0.5f, 0, 0))));
            bodies.push_back(std::make_unique<btRigidBody>(1.0f, states.back().get(), &shape, inertia));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
        }
        // Link i hangs from the one before at its left end; the first from the world at x = 0.
        const btTransform leftEnd(btQuaternion::getIdentity(), btVector3(-0.5f, 0, 0));
        const btTransform rightEnd(btQuaternion::getIdentity(), btVector3(0.5f, 0, 0));
        for (int i = 0; i < Links; ++i) {
            btRigidBody& a = i == 0 ? btTypedConstraint::getFixedBody() : *bodies[i - 1];
            const btTransform& frameA = i == 0 ? btTransform::getIdentity() : rightEnd;
            if (engineJoint) {
                auto joint = std::make_unique<Bt2D6Joint>(a, *bodies[i], frameA, leftEnd);
                for (int axis = 0; axis < 2; ++axis)
                    joint->angular[axis].loLimit = joint->angular[axis].hiLimit = 0.0f;
                joints.push_back(std::move(joint));
            } else {
                auto joint = std::make_unique<btGeneric6DofSpring2Constraint>(a, *bodies[i], frameA, leftEnd, RO_XYZ);
                joint->setLinearLowerLimit(btVector3(0, 0, 0));
                joint->setLinearUpperLimit(btVector3(0, 0, 0));
                joint->setAngularLowerLimit(btVector3(0, 0, 1));
                joint->setAngularUpperLimit(btVector3(0, 0, -1));
                joints.push_back(std::move(joint));
            }
            world.addConstraint(joints.back().get(), true);
        }
    }
    ~Chain()
    {
        for (auto& joint : joints)
            world.removeConstraint(joint.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void step() { world.stepSimulation(Step, 1, Step); }
    btVector3 tip() const { return bodies.back()->getCenterOfMassTransform() * btVector3(0.5f, 0, 0); }
    // The largest gap between the ends that a joint holds together.
    float largestGap() const
    {
        float gap = bodies[0]->getCenterOfMassTransform()(btVector3(-0.5f, 0, 0)).length();
        for (int i = 1; i < Links; ++i) {
            const btVector3 right = bodies[i - 1]->getCenterOfMassTransform()(btVector3(0.5f, 0, 0));
            const btVector3 left = bodies[i]->getCenterOfMassTransform()(btVector3(-0.5f, 0, 0));
            gap = std::max(gap, (right - left).length());
        }
        return gap;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btBoxShape shape;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
};

// Half a second of swinging: both chains stay joined, and their tips travel alike.
bool sameWork(benchmark::State& state)
{
    Chain ours(true);
    Chain stock(false);
    for (int i = 0; i < 30; ++i) {
        ours.step();
        stock.step();
    }
    const float travelled = stock.tip().distance(btVector3(Links, 0, 0));
    const float apart = ours.tip().distance(stock.tip());
    return benchCheck(state,
                      ours.largestGap() < 0.1f && stock.largestGap() < 0.1f && travelled > 1.0f &&
                          apart < 0.1f * travelled,
                      "chains after 30 steps: gaps " + std::to_string(ours.largestGap()) + " and " +
                          std::to_string(stock.largestGap()) + ", tips " + std::to_string(apart) + " apart");
}

void run(benchmark::State& state, bool engineJoint)
{
    if (!sameWork(state))
        return;
    Chain chain(engineJoint);
    for (auto _ : state)
        chain.step();
    state.SetItemsProcessed(state.iterations() * Links);
}

void BM_JointChainD6Joint(benchmark::State& state) { run(state, true); }

void BM_JointChainStockSixAxis(benchmark::State& state) { run(state, false); }
} // namespace

BENCHMARK(BM_JointChainD6Joint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_JointChainStockSixAxis)->Unit(benchmark::kMicrosecond)->UseRealTime();
