-- The orchard: walk the gardener around the garden and pick every apple.
local app = require("app")
app.start()
