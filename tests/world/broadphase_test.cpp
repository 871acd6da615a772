// The broadphase that files static boxes straight among the resting ones
// finds the pairs Bullet's own finds, and never moves a pile of them in one
// step.

#include "support/replay_hash.h"
#include "world/dynamics.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

// Boxes in one broadphase, by the order the test made them (null once
// removed); each box's object says whether it is static.
struct Boxes {
    explicit Boxes(btDbvtBroadphase* broadphase) : broadphase(broadphase) {}
    ~Boxes() {
        for (size_t i = 0; i < proxies.size(); i++)
            remove(i);
        delete broadphase;
    }

    void add(const btVector3& center, float half, bool still) {
        objects.emplace_back(new btCollisionObject());
        objects.back()->setUserIndex(int(objects.size() - 1));
        // A bare collision object starts out static.
        objects.back()->setCollisionFlags(still ? btCollisionObject::CF_STATIC_OBJECT : 0);
        btVector3 extent(half, half, half);
        proxies.push_back(broadphase->createProxy(center - extent, center + extent,
                                                  BOX_SHAPE_PROXYTYPE, objects.back().get(), 1, 31,
                                                  nullptr));
    }

    void move(size_t i, const btVector3& center, float half) {
        btVector3 extent(half, half, half);
        broadphase->setAabb(proxies[i], center - extent, center + extent, nullptr);
    }

    void remove(size_t i) {
        if (proxies[i] == nullptr)
            return;
        broadphase->destroyProxy(proxies[i], nullptr);
        proxies[i] = nullptr;
    }

    // The pairs of boxes that overlap now, by the order they were made.
    std::set<std::pair<int, int>> overlapping() {
        std::set<std::pair<int, int>> pairs;
        btBroadphasePairArray& all =
            broadphase->getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < all.size(); i++) {
            btBroadphaseProxy* a = all[i].m_pProxy0;
            btBroadphaseProxy* b = all[i].m_pProxy1;
            // Bullet keeps pairs that drifted apart until a later sweep.
            if (!TestAabbAgainstAabb2(a->m_aabbMin, a->m_aabbMax, b->m_aabbMin, b->m_aabbMax))
                continue;
            int first = static_cast<btCollisionObject*>(a->m_clientObject)->getUserIndex();
            int second = static_cast<btCollisionObject*>(b->m_clientObject)->getUserIndex();
            pairs.insert(std::minmax(first, second));
        }
        return pairs;
    }

    btDbvtBroadphase* broadphase;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<btBroadphaseProxy*> proxies;
};

} // namespace

TEST(RestingBroadphase, FindsThePairsBulletFinds) {
    Boxes plain(new btDbvtBroadphase());
    Boxes resting(new World::RestingBroadphase());
    auto add = [&](const btVector3& center, float half, bool still) {
        plain.add(center, half, still);
        resting.add(center, half, still);
    };
    test_support::Sequence random(23);
    // A floor of blocks that touch, and movers above it.
    for (int x = 0; x < 12; x++)
        for (int y = 0; y < 12; y++)
            add(btVector3(x * 32.0f, y * 32.0f, 0.0f), 16.0f, true);
    std::vector<size_t> movers;
    std::vector<btVector3> places;
    for (int i = 0; i < 10; i++) {
        movers.push_back(plain.proxies.size());
        places.emplace_back(random.unit() * 384.0f, random.unit() * 384.0f, 30.0f);
        add(places.back(), 20.0f, false);
    }
    for (int step = 0; step < 300; step++) {
        SCOPED_TRACE(step);
        for (size_t m = 0; m < movers.size(); m++) {
            places[m] += btVector3(random.unit() * 16.0f - 8.0f, random.unit() * 16.0f - 8.0f,
                                   random.unit() * 16.0f - 8.0f);
            plain.move(movers[m], places[m], 20.0f);
            resting.move(movers[m], places[m], 20.0f);
        }
        if (step % 5 == 0) {
            // Blocks are built on and among the movers, and knocked down.
            add(btVector3(float(random.below(12)) * 32.0f, float(random.below(12)) * 32.0f,
                          32.0f * float(1 + random.below(2))),
                16.0f, true);
            size_t gone = size_t(random.below(int(plain.proxies.size())));
            if (std::find(movers.begin(), movers.end(), gone) == movers.end()) {
                plain.remove(gone);
                resting.remove(gone);
            }
        }
        plain.broadphase->calculateOverlappingPairs(nullptr);
        resting.broadphase->calculateOverlappingPairs(nullptr);
        ASSERT_EQ(plain.overlapping(), resting.overlapping());
    }
}

TEST(RestingBroadphase, StaticBoxesRestFromTheStart) {
    Boxes boxes(new World::RestingBroadphase());
    btDbvtBroadphase& broadphase = *boxes.broadphase;
    for (int i = 0; i < 1000; i++)
        boxes.add(btVector3(float(i % 20) * 32.0f, float(i / 20) * 32.0f, 0.0f), 16.0f, true);
    size_t mover = boxes.proxies.size();
    boxes.add(btVector3(0.0f, 0.0f, 40.0f), 10.0f, false);
    EXPECT_EQ(broadphase.m_sets[0].m_leaves, 1);
    EXPECT_EQ(broadphase.m_sets[1].m_leaves, 1000);
    for (int step = 0; step < 3; step++) {
        boxes.move(mover, btVector3(float(step) * 40.0f, 0.0f, 40.0f), 10.0f);
        broadphase.calculateOverlappingPairs(nullptr);
    }
    // Nothing was moved in bulk, so there is no resting tree to reshape.
    EXPECT_EQ(broadphase.m_fixedleft, 0);
    EXPECT_EQ(broadphase.m_sets[0].m_leaves, 1);
    // A static box that is moved goes back among the moving ones, as in
    // Bullet's own, and is removed from whichever tree holds it.
    boxes.move(0, btVector3(0.0f, 0.0f, 100.0f), 16.0f);
    EXPECT_EQ(broadphase.m_sets[0].m_leaves, 2);
    boxes.remove(0);
    boxes.remove(1);
    EXPECT_EQ(broadphase.m_sets[0].m_leaves + broadphase.m_sets[1].m_leaves, 999);
}
