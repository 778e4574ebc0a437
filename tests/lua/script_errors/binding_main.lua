-- A row refuses its argument two calls deep: the report has the row's own text, and its
-- traceback says where the call was.
local function field(node)
    node:setTag({})
end
local function show(node)
    field(node)
end
show(cc.Node:create())
release_print("main ran to its end")
