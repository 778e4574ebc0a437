-- The game's numbers in one place, so a change of pace or scoring is made here.
return {
    SPEED = 160,          -- the gardener's walking speed, points a second
    GARDENER_RADIUS = 14, -- the gardener's physics circle, points
    APPLE_RADIUS = 10,    -- an apple's physics circle, points
    -- The physics step is cut so that no step moves the gardener further than this: a
    -- contact is found once shapes overlap, so this is how far he can press into a hedge.
    MAX_STEP_MOVE = 0.75, -- points
    ARRIVED = 4,          -- a touch target this close counts as reached, points
    PER_APPLE = 100,      -- points for each apple
    TIME_BONUS = 300,     -- bonus for a quick round, less BONUS_PER_SECOND for every whole second
    BONUS_PER_SECOND = 10,
}
