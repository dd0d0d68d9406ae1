// The release of a model's physics: its bodies' objects, its joints and its dynamics world.
#include <btBulletDynamicsCommon.h>

#include "library/model/model_system.h"

namespace ZeRad {

int MV1_ReleasePhysics(MODEL_HANDLE_DATA* model) {
  for (int i = 0; i < model->physicsBodyNum; ++i) {
    MV1_PHYSICS_BODY& body = model->physicsBody[i];
    if (body.notOwned) continue;
    delete static_cast<btCollisionObject*>(body.object);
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
  for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = dynamics->getCollisionObjectArray()[i];
    dynamics->removeCollisionObject(object);
    delete object;
  }
  for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = dynamics->getConstraint(i);
    dynamics->removeConstraint(constraint);
    delete constraint;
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
