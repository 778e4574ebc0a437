-- luaprepare.lua of prepare_fails: it raises before it sets anything up; main.lua still runs.
error("the preparation broke")
