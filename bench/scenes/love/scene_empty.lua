-- No objects: the process's own memory and frame.
return function() return {} end
