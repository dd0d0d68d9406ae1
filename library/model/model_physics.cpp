// The release of a model's physics: its bodies' objects, its joints and its dynamics world.
#include <btBulletDynamicsCommon.h>

#include "library/model/model_system.h"

namespace ZeRad {

namespace {

bool InWorld(btDynamicsWorld* dynamics, btCollisionObject* object) {
  const btCollisionObjectArray& objects = dynamics->getCollisionObjectArray();
  return objects.findLinearSearch(object) < objects.size();
}

// A joint of this user type owns the collision object its user pointer names (a body of its
// own, as an anchor).
constexpr int kJointOwningAnObject = 2;

// Removes every joint from the world and deletes it, from the last to the first, the object a
// joint owns just before it. Joints go before any body: taking a joint out of the world unlinks
// it from both of its bodies, which must still be there. An owned object that sits in the world
// leaves it first, or the world would delete it a second time.
void DeleteConstraints(btDynamicsWorld* dynamics) {
  for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = dynamics->getConstraint(i);
    dynamics->removeConstraint(constraint);
    if (constraint->getUserConstraintType() == kJointOwningAnObject) {
      auto* owned = static_cast<btCollisionObject*>(constraint->getUserConstraintPtr());
      if (owned != nullptr && InWorld(dynamics, owned)) dynamics->removeCollisionObject(owned);
      delete owned;
    }
    delete constraint;
  }
}

}  // namespace

int MV1_ReleasePhysics(MODEL_HANDLE_DATA* model) {
  auto* dynamics = static_cast<btDynamicsWorld*>(model->physicsWorld.object[4]);
  if (dynamics != nullptr) DeleteConstraints(dynamics);
  for (int i = 0; i < model->physicsBodyNum; ++i) {
    MV1_PHYSICS_BODY& body = model->physicsBody[i];
    if (body.notOwned) continue;
    // A body's object lives in the model's world too: it leaves the world before it goes, or
    // the world would remove and delete it a second time.
    auto* object = static_cast<btCollisionObject*>(body.object);
    if (dynamics != nullptr && object != nullptr && InWorld(dynamics, object)) dynamics->removeCollisionObject(object);
    delete object;
    body.object = nullptr;
    body.link[0] = body.link[1] = nullptr;
  }
  for (int i = 0; i < model->physicsJointNum; ++i)
    if (model->physicsJoint[i].notOwned == 0) model->physicsJoint[i].constraint = nullptr;
  MV1_DestroyPhysicsWorld(&model->physicsWorld);
  return 0;
}

int MV1_DestroyPhysicsWorld(MV1_PHYSICS_WORLD* world) {
  auto* dynamics = static_cast<btDynamicsWorld*>(world->object[4]);
  if (dynamics == nullptr) return -1;
  DeleteConstraints(dynamics);
  for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = dynamics->getCollisionObjectArray()[i];
    dynamics->removeCollisionObject(object);
    delete object;
  }
  // The world goes before the objects it was built on: solver, broadphase, dispatcher and
  // collision configuration.
  delete static_cast<btCollisionShape*>(world->object[5]);
  world->object[5] = nullptr;
  delete dynamics;
  world->object[4] = nullptr;
  delete static_cast<btConstraintSolver*>(world->object[3]);
  delete static_cast<btBroadphaseInterface*>(world->object[2]);
  delete static_cast<btDispatcher*>(world->object[1]);
  delete static_cast<btCollisionConfiguration*>(world->object[0]);
  for (int i = 0; i < 4; ++i) world->object[i] = nullptr;
  return 0;
}

}  // namespace ZeRad
