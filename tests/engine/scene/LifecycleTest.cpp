// Behaviour hooks: their order within a frame, when they start for objects made by a build, a
// hook or while hidden, and deferred destruction with the weak handles it expires.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine/ui/UI.h"
#include "support/Require.h"
#include "support/TestWorld.h"

namespace lk::test {
namespace {

/// Runs test code from inside a hook, once.
class Hooked : public Behaviour {
 public:
  std::function<void()> onUpdate, onFixedUpdate;

 protected:
  void Update() override {
    // The member is emptied before the call runs, so the code fires once even though Update comes
    // every frame, and test code may set a new function from inside without it being wiped
    // afterwards.
    if (onUpdate) std::exchange(onUpdate, {})();
  }
  void FixedUpdate() override {
    if (onFixedUpdate) std::exchange(onFixedUpdate, {})();
  }
};

class FullCycle : public Recorder {
 public:
  using Recorder::Recorder;
  const OperationTable* Operations() const override {
    // Shared by all instances and built on the first call. The name given to Add is the one Start
    // passes to Invoke, so the two strings have to match.
    static const OperationTable table =
        OperationTable::Builder<FullCycle>().Add("Scheduled", &FullCycle::Scheduled).Build();
    return &table;
  }
  void Scheduled() { Record("Scheduled"); }

 protected:
  void Start() override {
    Recorder::Start();
    // Both a zero-delay Invoke and a zero-second wait come due later in the same frame, after
    // Update, not inside Start.
    Invoke("Scheduled", 0.0);
    StartSequence(Sequence());
  }
  // A coroutine: StartSequence runs it up to the first co_await, so SequenceBegin is recorded
  // while Start is still running. Each later record marks where in the frame that kind of wait
  // resumes.
  Task Sequence() {
    Record("SequenceBegin");
    co_await WaitSeconds(0.0);
    Record("SequenceDue");
    co_await WaitEndOfFrame();
    Record("EndOfFrame");
  }
};

TEST(LifecycleTest, HooksRunInFrameOrderFromCreationToDestruction) {
  // Declared before the world so that it is destroyed after it: tearing a runtime down still runs
  // OnDisable and OnDestroy, and recorders write to this list through a raw pointer.
  Events ev;
  SceneObject* obj = nullptr;
  // The build callback runs inside TestWorld's constructor, so obj is set by the time the
  // constructor returns.
  TestWorld world([&](Scene& s) {
    obj = &s.CreateObject("a");
    obj->AddComponent<FullCycle>(&ev, "a");
  });
  EXPECT_EQ(ev, (Events{"a.OnCreate", "a.OnEnable"}));

  ev.clear();
  world.Step();
  // Start and the first part of the sequence precede the fixed step. The scheduled call and the
  // due sequence sit between Update and OnIK, and the end-of-frame wait resumes after LateUpdate.
  EXPECT_EQ(ev, (Events{"a.Start", "a.SequenceBegin", "a.FixedUpdate", "a.Update", "a.Scheduled", "a.SequenceDue",
                        "a.OnIK", "a.LateUpdate", "a.EndOfFrame"}));

  ev.clear();
  // Destroy only requests. The object still gets a whole frame of hooks and then leaves with
  // OnDisable before OnDestroy; the scheduled call and the sequence have run out and do not
  // repeat.
  world.runtime.Destroy(*obj);
  world.Step();
  EXPECT_EQ(ev, (Events{"a.FixedUpdate", "a.Update", "a.OnIK", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));

  ev.clear();
  world.Step(3);
  EXPECT_TRUE(ev.empty());
}

// Copies in OnCreate what is visible at that moment. The seen fields begin at -1, which no case
// here expects, so a hook that never ran cannot pass for one that saw 0.
struct Probe : Behaviour {
  int value = 0;
  int seenValue = -1;
  Vector3 seenPosition{-1, -1, -1};
  int seenChildren = -1;

 protected:
  void OnCreate() override {
    seenValue = value;
    seenPosition = GetTransform().Position();
    seenChildren = GetTransform().ChildCount();
  }
};

TEST(LifecycleTest, ComponentsAddedDuringABuildGetHooksOnceTheBuildIsComplete) {
  // Each value is set after AddComponent has returned, and the wheel is made after the root's
  // Probe. Seeing 42 and one child is therefore possible only if OnCreate waits for the whole
  // build.
  auto buildCar = [](Scene& s) -> SceneObject& {
    SceneObject& root = s.CreateObject("Car");
    root.AddComponent<Probe>().value = 42;
    s.CreateObject("Wheel", &root).AddComponent<Probe>().value = 7;
    return root;
  };

  // Scene build.
  TestWorld world([&](Scene& s) { buildCar(s); });
  auto* inScene = world.ActiveScene().FindRoot("Car")->GetComponent<Probe>();
  EXPECT_EQ(inScene->seenValue, 42);
  EXPECT_EQ(inScene->seenChildren, 1);

  // Template copy: the pose the copy is placed at is in place too.
  Template car{"Car", buildCar};
  // The same builder serves as a template. The hooks must wait for the placement as well as the
  // build, or seenPosition would not be the pose passed here.
  SceneObject& copy = world.runtime.Instantiate(car, {5, 0, 3}, Quaternion::Identity());
  auto* body = copy.GetComponent<Probe>();
  auto* wheel = lk::test::Deref(copy.Find("Wheel"), "Wheel").GetComponent<Probe>();
  EXPECT_EQ(body->seenValue, 42);
  EXPECT_EQ(body->seenChildren, 1);
  EXPECT_EQ(body->seenPosition, (Vector3{5, 0, 3}));
  EXPECT_EQ(wheel->seenValue, 7);
  // The wheel is given no offset of its own, so its world position equals the root's.
  EXPECT_EQ(wheel->seenPosition, (Vector3{5, 0, 3}));

  // Outside a build the hooks run inside AddComponent, before the caller sets anything.
  auto& loose = world.runtime.CreateObject("Loose").AddComponent<Probe>();
  loose.value = 3;
  // OnCreate copied the default 0 before the caller wrote 3, the opposite order from the builds
  // above.
  EXPECT_EQ(loose.seenValue, 0);
}

TEST(LifecycleTest, ObjectsCreatedInsideAPhaseStartAtTheNextPhase) {
  Events ev;
  TestWorld world;
  auto& spawner = world.runtime.CreateObject("spawner").AddComponent<Hooked>();
  world.Step();

  spawner.onUpdate = [&] { world.runtime.CreateObject("late").AddComponent<Recorder>(&ev, "late"); };
  world.Step();
  // AddComponent runs OnCreate and OnEnable at once, but a behaviour that has not started is left
  // out of the rest of this frame, so no OnIK or LateUpdate appears.
  EXPECT_EQ(ev, (Events{"late.OnCreate", "late.OnEnable"}));
  ev.clear();
  world.Step();
  EXPECT_EQ(ev, (Events{"late.Start", "late.FixedUpdate", "late.Update", "late.OnIK", "late.LateUpdate"}));

  // Made in the first of two fixed steps: started for the second one, in the same frame.
  ev.clear();
  // Hooked empties the function before calling it. Without that the second fixed step would make
  // another "fixed" object and the list would hold two sets of events.
  spawner.onFixedUpdate = [&] { world.runtime.CreateObject("fixed").AddComponent<Recorder>(&ev, "fixed"); };
  world.runtime.Frame(2 * kFrame);
  // One FixedUpdate for a frame of two steps: the object was made during the first, then started
  // ahead of the second.
  EXPECT_EQ(Only(ev, "fixed."), (Events{"fixed.OnCreate", "fixed.OnEnable", "fixed.Start", "fixed.FixedUpdate",
                                        "fixed.Update", "fixed.OnIK", "fixed.LateUpdate"}));
}

TEST(LifecycleTest, ShowingAndHidingDrivesCreateEnableAndDisableOverTheSubtree) {
  Events ev;
  TestWorld world;
  Scene& s = world.ActiveScene();
  SceneObject& parent = s.CreateObject("parent");
  parent.SetActive(false);
  // The child is active itself but hidden through its parent, which is enough to hold back
  // OnCreate.
  SceneObject& child = s.CreateObject("child", &parent);
  child.AddComponent<Recorder>(&ev, "child");
  // Switched off before it is ever shown. Being shown later creates it, but OnEnable also needs
  // the component's own switch.
  child.AddComponent<Recorder>(&ev, "off").SetEnabled(false);
  world.Step(3);
  EXPECT_TRUE(ev.empty()) << "a hidden object's behaviours are not created";

  parent.SetActive(true);
  EXPECT_EQ(ev, (Events{"child.OnCreate", "child.OnEnable", "off.OnCreate"}));
  ev.clear();
  world.Step();
  EXPECT_EQ(ev, (Events{"child.Start", "child.FixedUpdate", "child.Update", "child.OnIK", "child.LateUpdate"}));

  struct Case {
    std::function<void()> act;
    Events expected;
  };
  SceneObject& hiddenRoot = s.CreateObject("hiddenRoot");
  hiddenRoot.SetActive(false);
  // The cases run in order on shared objects, each starting from the state the previous one left,
  // so they cannot be reordered. Hooks fire only when the effective state changes: case 1 turns
  // off a child already hidden by its parent and is silent, case 2 shows the parent while the
  // child is off, and case 3 completes the pair and enables it.
  const Case cases[] = {
      {[&] { parent.SetActive(false); }, {"child.OnDisable"}},
      {[&] { child.SetActive(false); }, {}},
      {[&] { parent.SetActive(true); }, {}},  // the child is still off itself
      {[&] { child.SetActive(true); }, {"child.OnEnable"}},
      {[&] { child.transform.SetParent(&hiddenRoot.transform); }, {"child.OnDisable"}},
      {[&] { child.transform.SetParent(nullptr); }, {"child.OnEnable"}},
      {[&] { child.GetComponents<Recorder>()[1]->SetEnabled(true); }, {"off.OnEnable"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ev.clear();
    cases[i].act();
    EXPECT_EQ(ev, cases[i].expected) << "case " << i;
  }
  ev.clear();
  world.Step();
  EXPECT_EQ(Only(ev, "child.Start"), Events{}) << "Start runs once only";
  // The last case enabled this component for the first time, so its Start was still due, while the
  // child's had run long before.
  EXPECT_EQ(Only(ev, "off.Start"), Events{"off.Start"});
}

TEST(LifecycleTest, DestroyedObjectStaysReachableUntilTheEndOfTheFrame) {
  Events ev;
  TestWorld world;
  SceneObject& victim = world.runtime.CreateObject("victim");
  victim.AddComponent<Recorder>(&ev, "victim");
  SceneObject& kid = world.ActiveScene().CreateObject("kid", &victim);
  kid.AddComponent<Recorder>(&ev, "kid");
  // Weak handles, which can still be asked after the frame is over. The plain references beside
  // them dangle once the objects are gone.
  Ref<SceneObject> victimRef = victim, kidRef = kid;
  Ref<Recorder> kidRecorder = kid.GetComponent<Recorder>();

  // A behaviour that comes first destroys the victim from its Update, twice.
  auto& killer = world.runtime.CreateObject("killer").AddComponent<Hooked>();
  world.Step();
  // Set on the lambda's last line. The expectations in there would be skipped without a failure if
  // the hook never ran, so the test asserts this flag afterwards.
  bool checked = false;
  killer.onUpdate = [&] {
    world.runtime.Destroy(*victimRef);
    world.runtime.Destroy(*victimRef);
    EXPECT_TRUE(victimRef && kidRef && kidRecorder);
    EXPECT_TRUE(victim.IsDestroyRequested());
    EXPECT_TRUE(kid.IsDestroyRequested()) << "the subtree goes with its root";
    EXPECT_TRUE(kidRecorder->IsDestroyRequested());
    EXPECT_NE(victim.GetComponent<Recorder>(), nullptr);
    checked = true;
  };
  ev.clear();
  world.Step();
  ASSERT_TRUE(checked);
  // Two requests in one frame still give a single OnDisable and OnDestroy, and the rest of the
  // frame's hooks run as usual.
  EXPECT_EQ(Only(ev, "victim."), (Events{"victim.FixedUpdate", "victim.Update", "victim.OnIK", "victim.LateUpdate",
                                         "victim.OnDisable", "victim.OnDestroy"}));
  EXPECT_EQ(Only(ev, "kid."),
            (Events{"kid.FixedUpdate", "kid.Update", "kid.OnIK", "kid.LateUpdate", "kid.OnDisable", "kid.OnDestroy"}));
  // From here on victim and kid must not be used, only their handles.
  EXPECT_FALSE(victimRef);
  EXPECT_FALSE(kidRef);
  EXPECT_FALSE(kidRecorder);
  EXPECT_EQ(world.ActiveScene().FindRoot("victim"), nullptr);

  ev.clear();
  world.Step(2);
  EXPECT_TRUE(ev.empty());
}

TEST(LifecycleTest, DestroyTakesTheSubtreeEvenIfItIsRearrangedBeforeTheEndOfTheFrame) {
  Events ev;
  TestWorld world;
  Scene& s = world.ActiveScene();
  SceneObject& parent = s.CreateObject("parent");
  SceneObject& leaving = s.CreateObject("leaving", &parent);
  leaving.AddComponent<Recorder>(&ev, "leaving");
  SceneObject& joining = s.CreateObject("joining");
  joining.AddComponent<Recorder>(&ev, "joining");
  Ref<SceneObject> leavingRef = leaving, joiningRef = joining;
  world.Step();

  // Marks parent and leaving at the time of the call. The next two lines pull a marked object out
  // of the subtree and put an unmarked one in, so the end of the frame has to honour both the
  // marks and the current hierarchy.
  world.runtime.Destroy(parent);
  leaving.transform.SetParent(nullptr);
  joining.transform.SetParent(&parent.transform);
  world.Step();
  EXPECT_FALSE(leavingRef) << "marked for destruction, so destroyed";
  EXPECT_FALSE(joiningRef) << "inside the subtree at the end of the frame";
  // Exactly one OnDestroy each, whether an object was reached by its mark or through its parent.
  EXPECT_EQ(Only(ev, "leaving.OnDestroy").size(), 1u);
  EXPECT_EQ(Only(ev, "joining.OnDestroy").size(), 1u);
  EXPECT_TRUE(world.ActiveScene().Objects().empty());
}

/// Destroys whatever it is pointed at from its own OnDestroy.
class Chain : public Recorder {
 public:
  using Recorder::Recorder;
  // Handles, so a link that was never set, or whose target is already gone, tests false and is
  // skipped.
  Ref<SceneObject> nextObject;
  Ref<Component> nextComponent;

 protected:
  void OnDestroy() override {
    Recorder::OnDestroy();
    if (nextObject) GetRuntime().Destroy(*nextObject);
    if (nextComponent) GetRuntime().Destroy(*nextComponent);
    GetRuntime().Destroy(GetObject());  // already going: a no-op
  }
};

TEST(LifecycleTest, DestroyFromOnDestroyCompletesInTheSameFrame) {
  Events ev;
  TestWorld world;
  auto& a = world.runtime.CreateObject("a").AddComponent<Chain>(&ev, "a");
  auto& b = world.runtime.CreateObject("b").AddComponent<Chain>(&ev, "b");
  SceneObject& c = world.runtime.CreateObject("c");
  auto& cDoomed = c.AddComponent<Recorder>(&ev, "cDoomed");
  c.AddComponent<Recorder>(&ev, "cKept");
  // The links form a chain: destroying a requests b, and b's OnDestroy requests one component of
  // c. The object c itself is never requested, so it must survive with cKept.
  a.nextObject = b.GetObject();
  b.nextComponent = cDoomed;
  Ref<SceneObject> aObj = a.GetObject(), bObj = b.GetObject(), cObj = c;
  Ref<Recorder> doomedRef = cDoomed;
  world.Step();

  world.runtime.Destroy(a.GetObject());
  ev.clear();
  world.Step();
  // The prefix "a.OnD" matches OnDisable and OnDestroy and drops the ordinary frame hooks. All
  // three links finish within the single Step above.
  EXPECT_EQ(Only(ev, "a.OnD"), (Events{"a.OnDisable", "a.OnDestroy"}));
  EXPECT_EQ(Only(ev, "b.OnD"), (Events{"b.OnDisable", "b.OnDestroy"}));
  EXPECT_EQ(Only(ev, "cDoomed.OnD"), (Events{"cDoomed.OnDisable", "cDoomed.OnDestroy"}));
  EXPECT_FALSE(aObj);
  EXPECT_FALSE(bObj);
  EXPECT_FALSE(doomedRef);
  // Fatal on failure, because the next line uses the plain reference c.
  ASSERT_TRUE(cObj);
  ASSERT_EQ(c.Components().size(), 1u);

  ev.clear();
  world.Step();
  // A further frame shows nothing left pending and the survivor still running its hooks.
  EXPECT_EQ(ev, (Events{"cKept.FixedUpdate", "cKept.Update", "cKept.OnIK", "cKept.LateUpdate"}));
}

TEST(LifecycleTest, DestroyingOneComponentKeepsItsObject) {
  Events ev;
  TestWorld world;
  SceneObject& obj = world.runtime.CreateObject("obj");
  auto& gone = obj.AddComponent<Recorder>(&ev, "gone");
  auto& kept = obj.AddComponent<Recorder>(&ev, "kept");
  SceneObject& hidden = world.runtime.CreateObject("hidden");
  hidden.SetActive(false);
  // Its object is hidden from before the component was added, so OnCreate never runs for it.
  auto& neverShown = hidden.AddComponent<Recorder>(&ev, "neverShown");
  Ref<Recorder> goneRef = gone, neverShownRef = neverShown;
  world.Step();

  world.runtime.Destroy(gone);
  world.runtime.Destroy(neverShown);
  EXPECT_TRUE(goneRef) << "still there until the end of the frame";
  ev.clear();
  world.Step();
  EXPECT_EQ(Only(ev, "gone."), (Events{"gone.FixedUpdate", "gone.Update", "gone.OnIK", "gone.LateUpdate",
                                       "gone.OnDisable", "gone.OnDestroy"}));
  // The handle still expires below; only the hooks are skipped, which keeps OnDestroy paired with
  // an earlier OnCreate.
  EXPECT_EQ(Only(ev, "neverShown."), Events{}) << "never created, so never destroyed with hooks";
  EXPECT_FALSE(goneRef);
  EXPECT_FALSE(neverShownRef);
  EXPECT_EQ(obj.GetComponent<Recorder>(), &kept);
  EXPECT_EQ(obj.Components().size(), 1u);
  EXPECT_FALSE(obj.IsDestroyRequested());

  ev.clear();
  world.Step();
  EXPECT_EQ(ev, (Events{"kept.FixedUpdate", "kept.Update", "kept.OnIK", "kept.LateUpdate"}));
}

TEST(WeakHandleTest, ExpireWithTheirTargetAndCastSafely) {
  Events ev;
  TestWorld world;
  SceneObject& obj = world.runtime.CreateObject("obj");
  auto& rec = obj.AddComponent<Recorder>(&ev, "rec");
  Ref<SceneObject> objRef = obj;
  Ref<Recorder> recRef = rec;
  // Handles convert to a base type by plain assignment, in two steps here. Going back down takes
  // RefCast, which checks the type of the actual target.
  Ref<Behaviour> asBehaviour = recRef;
  Ref<Component> asComponent = asBehaviour;

  EXPECT_EQ(RefCast<Recorder>(asComponent).Get(), &rec);
  EXPECT_FALSE(RefCast<Image>(asComponent)) << "wrong type gives an empty handle";
  EXPECT_TRUE(asComponent == recRef);
  EXPECT_FALSE(Ref<Recorder>());
  EXPECT_TRUE(Ref<Recorder>() == nullptr);

  world.runtime.Destroy(obj);
  world.Step();
  // All four were taken at different static types but watch the same object or its component, and
  // one Destroy empties them together.
  for (bool alive : {bool(objRef), bool(recRef), bool(asBehaviour), bool(asComponent)}) EXPECT_FALSE(alive);
  EXPECT_EQ(objRef.Get(), nullptr);
  EXPECT_EQ(asComponent.Get(), nullptr);
  EXPECT_TRUE(recRef == nullptr);
  EXPECT_TRUE(objRef == Ref<SceneObject>()) << "an expired handle equals an empty one";
  EXPECT_FALSE(RefCast<Recorder>(asComponent));

  // A new object at the same address is not mistaken for the old one.
  SceneObject& next = world.runtime.CreateObject("next");
  Ref<SceneObject> nextRef = next;
  // Whether the allocator reuses the freed address is up to it; the old handle must stay empty in
  // either case.
  EXPECT_FALSE(objRef);
  EXPECT_TRUE(nextRef);
}

// The runtime owns what is installed into it and takes everything down in one order: the scenes
// first, with every hook, while the systems still stand; then the systems, last installed first.
TEST(RuntimeSystemsTest, InstalledSystemsOutliveTheScenesAndGoLastInstalledFirst) {
  // Writes to the same list as the recorder in the scene, so the order between system calls and
  // behaviour hooks can be read from one sequence.
  struct System : RuntimeSystem {
    System(Events* e, std::string n) : events(e), name(std::move(n)) {}
    ~System() override { events->push_back(name + ".destroyed"); }
    void SceneUnloading(Scene&) override { events->push_back(name + ".SceneUnloading"); }
    void Render() override { events->push_back(name + ".Render"); }
    Events* events;
    std::string name;
  };
  // Outside the block below, so the events of the runtime's destructor can still be checked after
  // it.
  Events ev;
  {
    Runtime rt;
    rt.Install(std::make_unique<System>(&ev, "first"));
    System& second = rt.Install(std::make_unique<System>(&ev, "second"));
    System& third = rt.Install(std::make_unique<System>(&ev, "third"));
    rt.RegisterScene("S", [&ev](Scene& s) { s.CreateObject("o").AddComponent<Recorder>(&ev, "rec"); });
    rt.LoadSceneNow("S");
    // Destroys the system on the spot, and the reference third dangles from here.
    rt.Uninstall(third);
    EXPECT_EQ(ev, (Events{"rec.OnCreate", "rec.OnEnable", "third.destroyed"})) << "Uninstall destroys at once";
    ev.clear();
    rt.Frame(kFrame);
    EXPECT_EQ(Only(ev, "third"), Events{}) << "an uninstalled system is out of the frame";
    EXPECT_EQ(Only(ev, "second"), Events{"second.Render"});
    // Drops the frame's events so that the final check sees the teardown alone.
    ev.clear();
    (void)second;
  }
  // SceneUnloading is told first to last installed while the scene's objects still exist, then the
  // objects get their hooks, and only then are the systems destroyed in reverse order.
  EXPECT_EQ(ev, (Events{"first.SceneUnloading", "second.SceneUnloading", "rec.OnDisable", "rec.OnDestroy",
                        "second.destroyed", "first.destroyed"}));
}

}  // namespace
}  // namespace lk::test
