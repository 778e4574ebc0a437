return {  -- never closed
