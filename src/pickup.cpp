// pickup
