-- No objects: the process's own memory and frame, the baseline of the memory per object.
return function() return nil end
