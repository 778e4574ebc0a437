// Navigation meshes on Detour: a tiled mesh read from a tile-cache file, agents that walk
// it with Detour's crowd and cylinder obstacles that carve it at run time.
#pragma once
#include "engine/scene/Node.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;
class dtCrowd;
class dtTileCache;
struct dtTileCacheCompressor;

namespace cc {

class Renderer;
class DebugGeometry;
class NavMesh;

// The parameters an agent is created with (the defaults are a person-sized walker).
struct NavMeshAgentParam {
    float radius = 0.6f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float maxSpeed = 3.5f;
    float collisionQueryRange = 0.6f * 12.0f;
    float pathOptimizationRange = 0.6f * 30.0f;
    float separationWeight = 2.0f;
    // Detour's crowd flags: anticipate turns, optimise visibility and topology, separation.
    unsigned char updateFlags = 27;
    unsigned char obstacleAvoidanceType = 3;  // 0..3, from cheapest to best avoidance
    unsigned char queryFilterType = 0;
};

// The two ends of the off-mesh connection an agent is crossing.
struct OffMeshLinkData {
    Vec3 startPosition;
    Vec3 endPosition;
};

// A component that walks its node over the scene's navigation mesh.
class NavMeshAgent : public Component {
public:
    enum NavMeshAgentSyncFlag { NONE = 0, NODE_TO_AGENT = 1, AGENT_TO_NODE = 2, NODE_AND_NODE = 3 };
    // Heard each frame while the agent moves, and once more on the frame it arrives,
    // with the seconds since the move began.
    using MoveCallback = std::function<void(NavMeshAgent*, float)>;

    static NavMeshAgent* create(const NavMeshAgentParam& param);
    static const std::string& getNavMeshAgentComponentName();
    NavMeshAgent();
    ~NavMeshAgent() override;

    void setRadius(float radius);
    float getRadius() const { return _param.radius; }
    void setHeight(float height);
    float getHeight() const { return _param.height; }
    void setMaxAcceleration(float maxAcceleration);
    float getMaxAcceleration() const { return _param.maxAcceleration; }
    void setMaxSpeed(float maxSpeed);
    float getMaxSpeed() const { return _param.maxSpeed; }
    void setSeparationWeight(float weight);
    float getSeparationWeight() const { return _param.separationWeight; }
    void setObstacleAvoidanceType(unsigned char type);
    unsigned char getObstacleAvoidanceType() const { return _param.obstacleAvoidanceType; }
    const NavMeshAgentParam& getParam() const { return _param; }

    // The velocity the agent has now, and the one it wants (towards its next corner).
    Vec3 getCurrentVelocity() const;
    Vec3 getVelocity() const;

    void move(const Vec3& destination, const MoveCallback& callback = nullptr);
    void pause();
    void resume();
    void stop();
    bool isMoving() const { return _moving; }

    void setOrientationRefAxes(const Vec3& axes) { _refAxes = axes; }
    void setAutoOrientation(bool enabled) { _autoOrientation = enabled; }
    void setAutoTraverseOffMeshLink(bool enabled) { _autoTraverseOffMeshLink = enabled; }
    bool isOnOffMeshLink() const;
    // Puts an agent held at an off-mesh connection at its far end and lets it walk on.
    void completeOffMeshLink();
    OffMeshLinkData getCurrentOffMeshLinkData() const;

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    void setSyncFlag(const NavMeshAgentSyncFlag& flag) { _syncFlag = flag; }
    NavMeshAgentSyncFlag getSyncFlag() const { return _syncFlag; }
    void syncToAgent();
    void syncToNode();

    void onEnter() override;
    void onExit() override;
    void onRemove() override;

    NavMesh* getNavMesh() const { return _mesh; }
    // The agent's position on the mesh (scene coordinates); false when it is not on one.
    bool getAgentPosition(Vec3* out) const;

private:
    friend class NavMesh;
    void attach(NavMesh* mesh) { _mesh = mesh; }
    void detach();
    bool placeInCrowd();
    void removeFromCrowd();
    void pushParams();
    void requestTarget();
    void beforeCrowdStep();
    void afterCrowdStep(float dt);

    NavMeshAgentParam _param;
    NavMesh* _mesh = nullptr;  // not retained: the mesh holds its agents and tells them when it goes
    int _agentId = -1;
    Vec3 _destination;
    bool _moving = false;
    bool _paused = false;
    bool _arrived = false;
    float _timeAfterMove = 0;
    MoveCallback _moveCallback;
    Vec3 _refAxes{0, 0, 1};
    bool _autoOrientation = true;
    bool _autoTraverseOffMeshLink = true;
    bool _heldAtLink = false;
    unsigned int _nextLinkRef = 0;   // the off-mesh connection at the end of the current corners
    OffMeshLinkData _link;
    bool _onLink = false;
    void* _userData = nullptr;
    NavMeshAgentSyncFlag _syncFlag = NODE_AND_NODE;
    Vec3 _lastNodePosition;
    bool _nodePositionKnown = false;
};

// A cylinder the mesh carves out around its node.
class NavMeshObstacle : public Component {
public:
    enum NavMeshObstacleSyncFlag { NONE = 0, NODE_TO_OBSTACLE = 1, OBSTACLE_TO_NODE = 2, NODE_AND_NODE = 3 };

    static NavMeshObstacle* create(float radius, float height);
    static const std::string& getNavMeshObstacleComponentName();
    NavMeshObstacle();
    ~NavMeshObstacle() override;
    bool initWith(float radius, float height);

    float getRadius() const { return _radius; }
    float getHeight() const { return _height; }
    void setSyncFlag(const NavMeshObstacleSyncFlag& flag) { _syncFlag = flag; }
    NavMeshObstacleSyncFlag getSyncFlag() const { return _syncFlag; }
    void syncToObstacle();
    void syncToNode();

    void onEnter() override;
    void onExit() override;
    void onRemove() override;

    NavMesh* getNavMesh() const { return _mesh; }
    bool isCarving() const { return _obstacleRef != 0; }

private:
    friend class NavMesh;
    void attach(NavMesh* mesh) { _mesh = mesh; }
    void detach();
    void removeFromTileCache();

    float _radius = 0;
    float _height = 0;
    NavMesh* _mesh = nullptr;  // not retained, as for agents
    unsigned int _obstacleRef = 0;
    Vec3 _position;  // where it was last handed to the mesh (or refused)
    bool _refused = false;  // it touched no tile there, which was said once
    NavMeshObstacleSyncFlag _syncFlag = NODE_TO_OBSTACLE;
};

class NavMesh : public Ref, public ScenePart {
public:
    // Reads the tile-cache file `navFilePath` and the off-mesh connections of the geometry
    // settings file `geomFilePath` (which may be missing); null when the mesh cannot be built.
    static NavMesh* create(const std::string& navFilePath, const std::string& geomFilePath);
    NavMesh();
    ~NavMesh() override;

    // One frame: obstacles carve the mesh, agents follow their nodes, the crowd walks.
    void update(float dt);
    // The scene's: stepped and asked for its debug drawing every frame, released with the scene.
    void stepWithScene(float deltaTime) override { update(deltaTime); }
    void drawDebugWithScene(Renderer* renderer) override { debugDraw(renderer); }
    bool isDebugDrawingWithScene() const override { return _debugDraw; }
    NavMesh* asNavMesh() override { return this; }
    void joinScene() override { retain(); }
    void leaveScene() override { release(); }

    void addNavMeshAgent(NavMeshAgent* agent);
    void removeNavMeshAgent(NavMeshAgent* agent);
    void addNavMeshObstacle(NavMeshObstacle* obstacle);
    void removeNavMeshObstacle(NavMeshObstacle* obstacle);
    const std::vector<NavMeshAgent*>& getAgents() const { return _agents; }
    const std::vector<NavMeshObstacle*>& getObstacles() const { return _obstacles; }

    void setDebugDrawEnable(bool enable) { _debugDraw = enable; }
    bool isDebugDrawEnabled() const { return _debugDraw; }
    // An enabled mesh counts the drawing it was asked for and draws its polygons (filled,
    // with their edges) and off-mesh links in world space.
    void debugDraw(Renderer* renderer);
    int getDebugDrawCount() const { return _debugDrawCount; }

    // The point of the mesh nearest `point` (within the crowd's search box); false when none.
    bool findNearestPoint(const Vec3& point, Vec3* out) const;
    int getTileCount() const;

    dtNavMesh* getDetourMesh() const;
    dtNavMeshQuery* getQuery() const;
    dtCrowd* getCrowd() const;
    dtTileCache* getTileCache() const;

private:
    friend class NavMeshAgent;
    friend class NavMeshObstacle;
    struct Detour;
    // The cylinder the tile cache is handed for an obstacle at `at`: the same cells carved,
    // in work bounded by the mesh's size. Why it is refused, or null.
    const char* fitObstacle(const Vec3& at, float radius, float height, float pos[3], float* fitRadius,
                            float* fitHeight) const;
    // The mesh's diagonal across x and z: no agent's radius or neighbour range reaches further.
    float reach() const;
    bool initWithFiles(const std::string& navFilePath, const std::string& geomFilePath);
    bool rebuildCarvedTiles();
    template <class T>
    void join(std::vector<T*> NavMesh::*members, T* member);
    template <class T>
    void leave(std::vector<T*> NavMesh::*members, T* member);

    std::unique_ptr<Detour> _detour;
    std::vector<NavMeshAgent*> _agents;        // retained
    std::vector<NavMeshObstacle*> _obstacles;  // retained
    bool _debugDraw = false;
    int _debugDrawCount = 0;
    std::unique_ptr<DebugGeometry> _debugGeometry;
};

// The tile compression of the tile-cache files: FastLZ streams (levels 1 and 2) are read;
// tiles are written as level-1 streams of literals, which every FastLZ reader accepts.
namespace navmesh_files {
// The compressor the engine's tile caches use (and tools that write tile-cache files).
dtTileCacheCompressor* tileCompressor();
// Appends the stream of `size` bytes to `out`.
void compressTile(const unsigned char* data, size_t size, std::vector<unsigned char>& out);
// Decodes a stream into at most `capacity` bytes; -1 for a damaged stream or a short buffer.
int decompressTile(const unsigned char* in, size_t size, unsigned char* out, size_t capacity);
} // namespace navmesh_files

} // namespace cc
